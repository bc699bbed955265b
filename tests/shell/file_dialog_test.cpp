/*
 * Checks the dialog helpers: parse_dialog_options reads the page's "options" object into
 * DialogOptions, dialog_answer shapes the chosen paths into the JSON the page gets, and
 * any_case_pattern builds a filter glob that ignores letter case. Paths that are not UTF-8 go out
 * through path_text, and path_bytes must turn that text back into the exact bytes so the page can
 * name the same file later.
 */
#include "shell/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

TEST(FileDialog, ReadsThePagesOptions) {
  auto folder = parse_dialog_options(
      Json{{"options", {{"directory", true}, {"multiple", false}, {"title", "Choose a folder of photos"}}}});
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->directory);
  EXPECT_FALSE(folder->multiple);
  EXPECT_EQ(folder->title, "Choose a folder of photos");

  auto files = parse_dialog_options(Json{
      {"options",
       {{"multiple", true}, {"title", "Choose photos"}, {"filters", {{{"name", "Photos"}, {"extensions", {"jpg", "png"}}}}}}}});
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(files->multiple);
  ASSERT_EQ(files->filters.size(), 1u);
  EXPECT_EQ(files->filters[0].name, "Photos");
  EXPECT_EQ(files->filters[0].extensions, (std::vector<std::string>{"jpg", "png"}));

  EXPECT_TRUE(parse_dialog_options(Json::object()).ok());  // everything defaulted
}

TEST(FileDialog, RejectsBadOptions) {
  // Refused: arguments that are not an object, options that are not an object, fields of the wrong
  // type, a filter without extensions and an extension that is not a string.
  for (const Json& args :
       {Json(nullptr), Json("x"), Json{{"options", 5}}, Json{{"options", {{"directory", "yes"}}}},
        Json{{"options", {{"title", 3}}}}, Json{{"options", {{"filters", "Photos"}}}},
        Json{{"options", {{"filters", {{{"name", "P"}}}}}}}, Json{{"options", {{"filters", {{{"name", "P"}, {"extensions", {1}}}}}}}}})
    EXPECT_FALSE(parse_dialog_options(args).ok()) << args.dump();
}

TEST(FileDialog, AnswersNullOnePathOrAList) {
  DialogOptions single;
  DialogOptions several;
  several.multiple = true;
  // No chosen path answers null whatever multiple says; one path answers a plain string only when
  // multiple is off.
  EXPECT_TRUE(dialog_answer(single, {}).is_null());
  EXPECT_TRUE(dialog_answer(several, {}).is_null());
  EXPECT_EQ(dialog_answer(single, {"/a"}), "/a");
  EXPECT_EQ(dialog_answer(several, {"/a", "/b"}), (Json{"/a", "/b"}));
  // With multiple on, even a single path comes back as a one-element array.
  EXPECT_EQ(dialog_answer(several, {"/a"}), (Json{"/a"}));
}

TEST(FileDialog, ANameThatIsNotUtf8IsAnsweredAsItsPathText) {
  test::TempDir dir;
  // The folder name ends in a lone high byte that is not valid UTF-8, and the photo's name begins
  // with another.
  const std::string folder = (dir / "caf\xe9").string();
  const std::string photo = folder + "/\xff.jpg";
  std::filesystem::create_directory(folder);
  test::write_file(photo, "jpeg");
  DialogOptions single;
  DialogOptions several;
  several.multiple = true;

  const Json answer = dialog_answer(single, {folder});
  ASSERT_TRUE(answer.is_string());
  EXPECT_EQ(answer, path_text(folder));
  EXPECT_NO_THROW(answer.dump());  // valid UTF-8, as the page receives it
  // The text the page sends back names the very folder that was picked.
  EXPECT_EQ(path_bytes(answer.get<std::string>()), folder);
  EXPECT_TRUE(std::filesystem::is_directory(*path_bytes(answer.get<std::string>())));

  const Json answers = dialog_answer(several, {folder, photo});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], path_text(folder));
  EXPECT_EQ(path_bytes(answers[1].get<std::string>()), photo);
  EXPECT_TRUE(std::filesystem::is_regular_file(*path_bytes(answers[1].get<std::string>())));
}

TEST(FileDialog, ExtensionsMatchInAnyCase) {
  // Each letter becomes a bracket holding both cases, a digit stays as it is, and each glob
  // character such as *, [ or ] is bracketed so it matches only itself.
  EXPECT_EQ(any_case_pattern("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(any_case_pattern("rw2"), "*.[rR][wW]2");
  EXPECT_EQ(any_case_pattern("a*[b]"), "*.[aA][*][[][bB][]]");
}

}  // namespace
}  // namespace quorilo
