#include "shell/file_dialog.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(dialog_answer(single, {}).is_null());
  EXPECT_TRUE(dialog_answer(several, {}).is_null());
  EXPECT_EQ(dialog_answer(single, {"/a"}), "/a");
  EXPECT_EQ(dialog_answer(several, {"/a", "/b"}), (Json{"/a", "/b"}));
  EXPECT_EQ(dialog_answer(several, {"/a"}), (Json{"/a"}));
}

TEST(FileDialog, ExtensionsMatchInAnyCase) {
  EXPECT_EQ(any_case_pattern("jpg"), "*.[jJ][pP][gG]");
  EXPECT_EQ(any_case_pattern("rw2"), "*.[rR][wW]2");
  EXPECT_EQ(any_case_pattern("a*[b]"), "*.[aA][*][[][bB][]]");
}

}  // namespace
}  // namespace quorilo
