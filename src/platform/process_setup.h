#pragma once
// What a process that links the core sets up once, before any thread starts:
// the desktop program and every tool call it first thing in main.

namespace quorilo {

// SIGIO is ignored: the in-use test holds a read lease for a moment, and a
// writer opening the file meanwhile sends SIGIO to the holder, whose default
// action would end the process.
void prepare_process();

}  // namespace quorilo
