// Tests of the text database: the parser as a table of cases, the two encodings, the
// overlay of a second load, lookups, and loading through the virtual file system.

#include "ml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "rt.h"

namespace {

// Feeds text database sources to the ML_ functions and compares the texts, numbers, error string
// and message boxes that come back. Sources are built in memory and handed to ML_LoadBuffer, or
// written to disk or into an archive and loaded by name through ML_Init and ML_Load. The loaded
// texts sit in one table that outlives a call, so a load starts from a cleared table except where
// an overlay is the point, and the fixture frees it after each test. The fixture's recorder
// collects the boxes, and its count grows over the loads of one test.
std::string U8(const char16_t *s) {
  // The first call only measures. One more character is reserved because the second call also
  // writes a terminator, which is cut off again so that the result compares equal to a plain
  // string.
  std::string out(RT_Utf16ToUtf8(nullptr, 0, s) + 1, '\0');
  RT_Utf16ToUtf8(out.data(), out.size(), s);
  out.resize(out.size() - 1);
  return out;
}

// Loads text as ML_Init would (table cleared, entry 1000 empty) from memory.
int InitFromText(const std::string &text, const char *language) {
  // Loads add to the table instead of replacing it, so texts of an earlier load would show through
  // without this.
  ML_FreeAll();
  // Ids without a text answer with this entry. Keeping it empty makes an unset id read as "" until
  // the source itself sets #1000.
  ML_SetString(ML_MAX_ID, "");
  return ML_LoadBuffer(text.data(), text.size(), language);
}

// Lays the characters out low byte first, whatever the machine's byte order: U+20AC becomes AC 20.
// With bom the bytes FF FE go in front.
std::vector<uint8_t> Utf16(const std::u16string &s, bool bom) {
  std::vector<uint8_t> out;
  if (bom) out = {0xFF, 0xFE};
  for (char16_t c : s) {
    out.push_back((uint8_t)(c & 0xFF));
    out.push_back((uint8_t)(c >> 8));
  }
  return out;
}

class MlTest : public ::testing::Test {
 protected:
  // The table is not part of the fixture object, so it has to be emptied here or the next test in
  // the same process would see these texts.
  void TearDown() override { ML_FreeAll(); }
  // Stands in for the user: each box is recorded and answered with OK unless a test changes the
  // answer first.
  pt_test::BoxRecorder boxes{RT_IDOK};
};

struct ParseCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters the test framework accepts there.
  const char *name;
  std::string file;
  const char *language;
  // Checked after failed loads too. Ids that are not listed are not looked at.
  std::vector<std::pair<uint32_t, std::string>> texts;  // expected id -> text
  const char *message;                                  // expected error, or null
};

// clang-format off
const ParseCase kCases[] = {
    {"Basic", "#1:\n#ENG Hello world  \n", "ENG", {{1, "Hello world"}}, nullptr},
    {"OtherLanguageIgnored", "#1:\n#GER $X$ $ garbage\n#ENG Hi\n#XYZ\n", "ENG", {{1, "Hi"}}, nullptr},
    {"LowerCaseWords", "#define A x\n#5:\n#eng $A$y", "ENG", {{5, "xy"}}, nullptr},
    {"SecondTextReplaces", "#12:\n#ENG first\n#ENG second", "ENG", {{12, "second"}}, nullptr},
    {"EmptyText", "#3:\n#ENG   \n", "ENG", {{3, ""}}, nullptr},
    {"CrLfAndTabs", "\t#7:\r\n#ENG\ta b\t\r\n", "ENG", {{7, "a b"}}, nullptr},
    {"RefsBackToBack", "#DEFINE A one\n#DEFINE B two\n#1:\n#ENG $A$$B$!", "ENG", {{1, "onetwo!"}}, nullptr},
    {"DefineUsesEarlierDefine", "#DEFINE A x\n#DEFINE B [$A$]\n#1:\n#ENG $B$", "ENG", {{1, "[x]"}}, nullptr},
    {"NumericDefineUnset", "#DEFINE N #7\n#1:\n#ENG [$N$]", "ENG", {{1, "[]"}}, nullptr},
    {"NumericDefineSet", "#7:\n#ENG seven\n#DEFINE N #7\n#1:\n#ENG [$N$]", "ENG", {{1, "[seven]"}}, nullptr},
    {"NumericDefineReadAtUse", "#DEFINE N #7\n#7:\n#ENG s\n#1:\n#ENG $N$", "ENG", {{1, "s"}}, nullptr},
    {"LineComment", "#1: // id\n#ENG a // b\n// #ENG c\n", "ENG", {{1, "a"}}, nullptr},
    {"BlockCommentAcrossLines", "#1:\n#ENG a\n#ENG b /* c\n#ENG d\n */ #ENG after", "ENG", {{1, "after"}}, nullptr},
    {"BlockCommentOpenLineIgnored", "#1:\n#ENG a\n#ENG b /* c\n*/", "ENG", {{1, "a"}}, nullptr},
    {"BlockCommentInLine", "#1:\n#ENG a/* x */b", "ENG", {{1, "ab"}}, nullptr},
    {"Escapes", "#1:\n#ENG a\\nb\\/\\/c\\\\d\\x\\", "ENG", {{1, "a\nb//c\\d\\x\\"}}, nullptr},
    {"EscapesInDefineAtUse", "#DEFINE D p\\nq\n#1:\n#ENG $D$", "ENG", {{1, "p\nq"}}, nullptr},
    {"EscapesOnlyOnceAtUse", "#DEFINE D a\\\\nb\n#1:\n#ENG $D$", "ENG", {{1, "a\\nb"}}, nullptr},
    {"IdZeroAndHighest", "#0:\n#ENG zero\n#1000:\n#ENG fallback", "ENG", {{0, "zero"}, {1000, "fallback"}, {5, "fallback"}}, nullptr},
    {"LatinBytesWidened", "#1:\n#ENG caf\xe9", "ENG", {{1, "caf\xc3\xa9"}}, nullptr},
    {"NotACommand", "hello there", "ENG", {}, "\"hello\"is not a command (line 1)"},
    {"HashAlone", "#1:\n#ENG a\n#", "ENG", {{1, "a"}}, "\"#\"is not a command (line 3)"},
    {"NotNumber", "\n#1a:", "ENG", {}, "\"1A\" is not number. (line 2)"},
    {"DefineNoName", "#DEFINE   ", "ENG", {}, "Name of define expected. (line 1)"},
    {"DefineTwice", "#DEFINE A x\n#DEFINE A y", "ENG", {}, "\"A\" already defined. (line 2)"},
    {"DefineNoValue", "#DEFINE A  ", "ENG", {}, "Definition is not complette. (line 1)"},
    {"DefineBadNumber", "#DEFINE A #x", "ENG", {}, "Incorrect format of number. (line 1)"},
    {"DefineUnknownRef", "#DEFINE A $B$", "ENG", {}, "$B$ - unknown define. (line 1)"},
    {"NamesCaseSensitive", "#DEFINE a x\n#1:\n#ENG $A$", "ENG", {}, "$A$ - unknown define. (line 3)"},
    {"EmptyReference", "#1:\n#ENG a$$b", "ENG", {}, "$$ - unknown define. (line 2)"},
    {"LoneDollar", "#1:\n#ENG 5$", "ENG", {}, "Unpaired $ character. (line 2)"},
    {"IdAbove1000", "#1001:\n#ENG x", "ENG", {}, " (line 2)"},
    {"NegativeId", "#-1:\n#ENG x", "ENG", {}, " (line 2)"},
    {"TextBeforeFirstId", "// head\n#ENG x\n#1:", "ENG", {}, "Text of \"ENG\" before the first id line. (line 2)"},
    {"OtherLanguageBeforeFirstId", "#GER x\n#1:\n#ENG y", "ENG", {{1, "y"}}, nullptr},
    {"TextsBeforeErrorStay", "#1:\n#ENG a\n#2:\n#ENG $Z$", "ENG", {{1, "a"}, {2, ""}}, "$Z$ - unknown define. (line 4)"},
};
// clang-format on

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class MlParse : public MlTest, public ::testing::WithParamInterface<ParseCase> {};

// A failing source must return 0, show exactly one box and leave the same message in ML_GetError.
// A good one must return 1 with no box and an empty error.
TEST_P(MlParse, Case) {
  const ParseCase &c = GetParam();
  int ok = InitFromText(c.file, c.language);
  if (c.message) {
    EXPECT_EQ(ok, 0);
    // Stops the case here if no box was shown, because the lines below index the first one.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), c.message);
    EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].caption), "Error loading multi-language database");
    EXPECT_EQ(boxes.boxes[0].flags, RT_MB_OK);
    EXPECT_EQ(U8(ML_GetError()), c.message);
  } else {
    EXPECT_EQ(ok, 1);
    // The streamed part is evaluated only when the check fails, so the first box is not touched
    // while the list is empty.
    EXPECT_TRUE(boxes.boxes.empty()) << pt_test::Utf8(boxes.boxes[0].text);
    EXPECT_EQ(U8(ML_GetError()), "");
  }
  for (auto &[id, text] : c.texts) {
    EXPECT_EQ(U8(ML_GetTextW(id)), text) << "id " << id;
    const char *ansi = nullptr;
    uint32_t len = ML_GetTextLen(id, &ansi);
    // The narrow and wide forms have the same length: "caf\xe9" counts 4 in both, although its
    // UTF-8 form has 5 bytes.
    EXPECT_EQ(len, RT_WStrLen(ML_GetTextW(id))) << "id " << id;
    // Compares addresses, not characters: the pointer handed out with the length must be the very
    // one ML_GetText returns.
    EXPECT_EQ(ansi, ML_GetText(id));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MlParse, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MlTest, EncodingsLoadTheSameTexts) {
  std::u16string src = u"#1:\r\n#ENG Caf\u00e9 \u20ac1\n#2:\n#ENG two";
  // The same source in single bytes, with '?' where the wide one has the euro sign, so that the
  // narrow texts of all loads can be compared directly.
  std::string single = "#1:\r\n#ENG Caf\xe9 ?1\n#2:\n#ENG two";
  ASSERT_EQ(InitFromText(single, "ENG"), 1);
  // Copied into strings because the loop clears the table these pointers lead into.
  std::string a1 = ML_GetText(1), a2 = ML_GetText(2);
  // Without the mark the loader has to recognise the two-byte encoding from the content alone.
  for (bool bom : {true, false}) {
    std::vector<uint8_t> bytes = Utf16(src, bom);
    ML_FreeAll();
    ML_SetString(ML_MAX_ID, "");
    ASSERT_EQ(ML_LoadBuffer(bytes.data(), bytes.size(), "ENG"), 1) << "bom " << bom;
    // The literal is split because a hex escape takes in every hex digit that follows, so the 1
    // would become part of \xac.
    EXPECT_EQ(U8(ML_GetTextW(1)),
              "Caf\xc3\xa9 \xe2\x82\xac"
              "1");
    EXPECT_EQ(ML_GetText(1), a1);  // the euro sign narrows to '?'
    EXPECT_EQ(ML_GetText(2), a2);
  }
}

TEST_F(MlTest, OddSizeIsAlwaysSingleByte) {
  // UTF-16 content with one byte more: read byte by byte, so the zero bytes cut lines and
  // the first line is "#" alone.
  std::vector<uint8_t> bytes = Utf16(u"#1:\n#ENG x\n", false);
  // The 11 characters make 22 bytes and this makes 23. With an even count the same content would
  // load as UTF-16, as the test above shows.
  bytes.push_back(' ');
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  EXPECT_EQ(ML_LoadBuffer(bytes.data(), bytes.size(), "ENG"), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), "\"#\"is not a command (line 1)");
}

TEST_F(MlTest, SecondLoadOverlays) {
  ASSERT_EQ(InitFromText("#1:\n#ENG one\n#GER eins\n#2:\n#ENG two\n", "ENG"), 1);
  std::string ger = "#2:\n#GER zwei\n#3:\n#GER drei\n";
  // Called directly, because InitFromText would clear the texts this load is meant to lie over. Id
  // 1 has no GER text here and keeps "one", id 2 is replaced and id 3 is new.
  ASSERT_EQ(ML_LoadBuffer(ger.data(), ger.size(), "GER"), 1);
  EXPECT_STREQ(ML_GetText(1), "one");
  EXPECT_STREQ(ML_GetText(2), "zwei");
  EXPECT_STREQ(ML_GetText(3), "drei");
  // The fallback does not count as a text of the id's own, so an unset id can be told from one
  // that was set.
  EXPECT_EQ(ML_HasText(4), 0);
}

TEST_F(MlTest, LookupsAndNumbers) {
  ASSERT_EQ(InitFromText("#1:\n#ENG 421\n#2:\n#ENG -7\n#3:\n#ENG 12a\n#4:\n#ENG  \n", "ENG"), 1);
  ML_SetString(ML_MAX_ID, "fb");
  // Ids past the end of the table and unset ids inside it both answer with the fallback text.
  EXPECT_STREQ(ML_GetText(5000), "fb");
  EXPECT_STREQ(ML_GetText((uint32_t)-1), "fb");
  EXPECT_EQ(U8(ML_GetTextW(999)), "fb");
  // The value 99 marks a variable left untouched: "12a" is refused as a whole instead of yielding
  // 12, and an id out of range fails. An empty text is a success with the value 0.
  struct {
    uint32_t id;
    int ok;
    int32_t value;
  } numbers[] = {{1, 1, 421}, {2, 1, -7}, {3, 0, 99}, {4, 1, 0}, {5000, 0, 99}};
  // Emptied again so that the unset id 600 below reads an empty text, which counts as 0 just as
  // entry 4 does.
  ML_SetString(ML_MAX_ID, "");
  for (auto &n : numbers) {
    int32_t v = 99;
    EXPECT_EQ(ML_GetNumber(n.id, &v), n.ok) << n.id;
    EXPECT_EQ(v, n.value) << n.id;
  }
  int32_t v = 99;
  EXPECT_EQ(ML_GetNumber(600, &v), 1);  // unset reads as 0
  EXPECT_EQ(v, 0);

  ML_SetString(1, "caf\xe9");
  EXPECT_EQ(U8(ML_GetTextW(1)), "caf\xc3\xa9");
  // Null removes the entry, which is different from setting it to an empty text.
  ML_SetString(1, nullptr);
  EXPECT_EQ(ML_HasText(1), 0);
  // One past the highest id: the call is ignored and must not store anything.
  ML_SetString(1001, "ignored");
  EXPECT_EQ(ML_HasText(1001), 0);

  ML_FreeAll();  // even the fallback gone: lookups still answer an empty text
  EXPECT_STREQ(ML_GetText(3), "");
  EXPECT_EQ(ML_GetTextW(3)[0], 0);
}

TEST_F(MlTest, LongNamesAndMessagesStayBounded) {
  // 511 characters is the longest name a define may have, so these two lie on either side of the
  // limit.
  std::string name511(511, 'N'), name512(512, 'N');
  ASSERT_EQ(InitFromText("#DEFINE " + name511 + " v\n#1:\n#ENG $" + name511 + "$", "ENG"), 1);
  EXPECT_STREQ(ML_GetText(1), "v");

  EXPECT_EQ(InitFromText("#DEFINE " + name512 + " v", "ENG"), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text),
            "Name of define is longer than 511 characters. (line 1)");

  // A reference longer than any define, and a very long word: messages are cut to the
  // 512-character buffer and keep their line part.
  std::string huge(5000, 'w');
  EXPECT_EQ(InitFromText("#1:\n#ENG $" + huge + "$", "ENG"), 0);
  EXPECT_EQ(InitFromText("\n\n" + huge, "ENG"), 0);
  // The recorder is not reset between loads: one box from the 512-character name and one from each
  // of the two loads above.
  ASSERT_EQ(boxes.boxes.size(), 3u);
  for (size_t i = 1; i < 3; i++) {
    // The full 511 characters are used. The line part takes the last 9, so 502 remain for the
    // quoted word and it is the word that gets cut.
    EXPECT_EQ(pt_test::Utf8(boxes.boxes[i].text).size(), ML_ERROR_CHARS - 1);
    EXPECT_EQ(pt_test::Utf8(boxes.boxes[i].text).substr(0, 2), i == 1 ? "$w" : "\"w");
  }
  EXPECT_EQ(
      pt_test::Utf8(boxes.boxes[1].text).substr(pt_test::Utf8(boxes.boxes[1].text).size() - 9),
      " (line 2)");
  EXPECT_EQ(
      pt_test::Utf8(boxes.boxes[2].text).substr(pt_test::Utf8(boxes.boxes[2].text).size() - 9),
      " (line 3)");

  // A text of any length is stored whole.
  std::string big(100000, 'x');
  ASSERT_EQ(InitFromText("#1:\n#ENG " + big, "ENG"), 1);
  // The pointer to the narrow text is optional; null asks for the length alone.
  EXPECT_EQ(ML_GetTextLen(1, nullptr), big.size());
}

TEST_F(MlTest, ExpansionThatGrowsWithoutBoundIsRefused) {
  std::string file = "#DEFINE D0 " + std::string(4096, 'x') + "\n";
  for (int i = 1; i <= 14; i++)
    file += "#DEFINE D" + std::to_string(i) + " $D" + std::to_string(i - 1) + "$$D" +
            std::to_string(i - 1) + "$\n";
  EXPECT_EQ(InitFromText(file, "ENG"), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), "Text is too long. (line 13)");
}

// Loading through the virtual file system: a plain file and an archive member.
class MlFileTest : public MlTest {
 protected:
  void SetUp() override {
    char tmp[260];
    ASSERT_GT(RT_GetTempDir(tmp, sizeof tmp), 0u);
    // A name of its own: test cases run in parallel processes.
    std::random_device random;
    // Repeats until the name is not taken. The tick count alone could be equal in two processes
    // started together, so a random number is added.
    do {
      dir = std::string(tmp) + "ml_test_" + std::to_string(RT_GetTicks()) + "_" +
            std::to_string(random());
    } while (RT_GetAttributes(dir.c_str()) != RT_ATTR_INVALID);
    ASSERT_EQ(RT_DirCreate(dir.c_str()), 0u);
  }
  // The file system is shut down first so that it no longer holds the archive, then the files go,
  // then their folder. The base version must be called by hand, since this one replaces it.
  void TearDown() override {
    BF_Done();
    for (auto &f : files) RT_FileDelete(f.c_str(), 0);
    RT_DirRemove(dir.c_str());
    MlTest::TearDown();
  }
  std::string Write(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    RT_Handle f = RT_FileCreate(path.c_str());
    // The EXPECT forms are used because the ASSERT ones return without a value, which does not
    // compile in a function returning a string.
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(RT_FileWrite(f, content.data(), (uint32_t)content.size()), 0u);
    RT_FileClose(f);
    // Remembered so that TearDown deletes it.
    files.push_back(path);
    return path;
  }
  // Makes the test's folder the base directory. A failed ASSERT here leaves only this function,
  // not the test that called it.
  void Start() {
    BF_Settings s = {"*.cbf", dir.c_str(), nullptr, 0, 0, 0, 0};
    ASSERT_EQ(BF_Init(&s), 1);
  }
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(MlFileTest, InitAndLoadFromArchiveAndPlainFile) {
  std::string archive = dir + "/patcher.cbf";
  CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
  ASSERT_NE(w, nullptr);
  std::string def = "#1:\n#ENG one\n#2:\n#ENG two\n";
  ASSERT_EQ(CBF_WriterAddData(w, "patcher.txt", def.data(), def.size(), CBF_WRITE_LZW, 0x20, 0),
            0u);
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  // The writer made this file, not Write, so it has to be listed for deletion by hand.
  files.push_back(archive);
  Write("GER.txt", "#2:\n#GER zwei\n");
  Start();
  ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  ASSERT_EQ(ML_Init("ENG", "patcher.txt"), 1);
  // The file was written as GER.txt, so the lookup must ignore case. The load lies over the
  // archive's texts: id 1 stays "one" and id 2 becomes "zwei".
  ASSERT_EQ(ML_Load("GER", "ger.txt"), 1);  // from the base directory
  EXPECT_STREQ(ML_GetText(1), "one");
  EXPECT_STREQ(ML_GetText(2), "zwei");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MlFileTest, MissingFileFailsAfterThePromptOnly) {
  Start();
  // Must be set before the load, which asks about the missing file while it runs. The single box
  // shows that the database adds no message of its own after the cancelled prompt.
  boxes.answer = RT_IDCANCEL;
  EXPECT_EQ(ML_Init("ENG", "patcher.txt"), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].caption), "File not found!");
  EXPECT_STREQ(ML_GetText(1), "");
}

}  // namespace
