// pk_texts.cpp - default texts and the version entries of a studio's patch definition.
#include "pk_texts.h"

#include "ml.h"
#include "ptch_patchdef.h"
#include "rt.h"

// Writes and checks the text files that define a patch. PK_DefaultTexts makes a full set from a
// PK_Version, while PK_MergeVersion takes a studio's own patcher.txt, adds the version entries it
// lacks and reports those that contradict the options. Both build their entries with Entry, as an
// id line followed by an #ENG line. PK_MergeVersion works on the text database, which is shared by
// the whole process, and empties it before and after use. PK_Utf8 and PK_AnswerBoxes connect the
// tools to the engine's UTF-16 texts and message boxes.
const char *const PK_BACKGROUND = "Pictures\\background.tga";
const char *const PK_BANNER = "Pictures\\banner.tga";
const char *const PK_BANNER_STOP = "Pictures\\banner_stop.tga";

namespace {

// The last two digits are the minor part and keep their zero: 105 gives "1.05" and 1230 gives
// "12.30".
std::string Version(uint32_t v) {
  char s[32];
  RT_Snprintf(s, sizeof s, "%u.%02u", v / 100, v % 100);
  return s;
}

struct Text {
  uint32_t id;
  std::string text;
};

// One id line and one #ENG line.
void Entry(std::string *out, uint32_t id, const std::string &text) {
  // Id 401 with "NONE" becomes "#401:" and, on the next line, "#ENG NONE". The text has to fit on
  // that one line, so it must not hold a line break.
  out->append(1, '#').append(std::to_string(id)).append(":\n#ENG ").append(text).append(1, '\n');
}

// The head is put in front as it is, so it has to bring its own line breaks and comment signs.
std::string Lines(const std::string &head, const std::vector<Text> &texts) {
  std::string out = head;
  for (auto &t : texts) Entry(&out, t.id, t.text);
  return out;
}

}  // namespace

// Returns the complaint, or "" when the text can be used; PK_CommentProblem reports in the same
// way.
std::string PK_TextProblem(const std::string &text) {
  if (text.find('$') != std::string::npos) return "a text cannot hold '$'";
  if (text.find_first_of("\r\n") != std::string::npos) return "a text cannot hold a line break";
  return "";
}

// Strips the comments line by line as a trial and looks at whether one is still open after the
// last line.
std::string PK_CommentProblem(const std::string &bytes) {
  // The text as the database widens it: UTF-16LE when a byte at an odd offset is 0.
  const size_t size = bytes.size();
  // The bytes 41 00 42 00 have a 0 at offset 1 and are taken as UTF-16LE. An odd number of bytes
  // cannot be UTF-16 and is read one byte per character.
  bool wide = false;
  if (size >= 2 && size % 2 == 0)
    for (size_t i = 1; i < size && !wide; i += 2) wide = bytes[i] == 0;
  std::u16string text;
  if (wide) {
    // The bytes FF FE at the start are the byte order mark, not text, so reading begins behind
    // them.
    size_t i = size >= 2 && (uint8_t)bytes[0] == 0xFF && (uint8_t)bytes[1] == 0xFE ? 2 : 0;
    // The low byte comes first. The casts to uint8_t matter where char is signed: without them a
    // byte such as E4 would be extended to FFE4.
    for (; i + 1 < size; i += 2) text += (char16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8);
  } else {
    for (char c : bytes) text += (char16_t)(uint8_t)c;
  }
  // Carried from line to line, because a comment may span several lines while RT_WStripComments
  // sees one at a time.
  uint8_t inComment = 0;
  uint32_t line = 1, opened = 0;
  size_t start = 0;
  // Runs one step past the last character so that a final line without a line break is examined
  // too.
  for (size_t i = 0; i <= text.size(); i++) {
    if (i < text.size() && text[i] != u'\n') continue;
    std::u16string src = text.substr(start, i - start);
    // One character more than the line, for the terminator.
    std::u16string dst(src.size() + 1, u'\0');
    // A comment that opens on this line and is still open at its end opened here.
    uint8_t before = inComment;
    RT_WStripComments(dst.data(), src.c_str(), &inComment);
    if (inComment && !before) opened = line;
    start = i + 1;
    line++;
  }
  if (!inComment) return "";
  return "the comment \"/*\" opened on line " + std::to_string(opened) + " is never closed";
}

// "a/b\c" becomes "a\/b\\c". A "//" in a name turns into "\/\/", so it no longer reads as the
// start of a comment.
std::string PK_Escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '/')
      out += "\\/";
    else
      out += c;
  }
  return out;
}

std::vector<PK_TextFile> PK_DefaultTexts(const PK_Version &v) {
  // The escaped forms are for the entry files, which are parsed. The licence and the news further
  // down are plain text and use v.name and v.game directly.
  const std::string game = PK_Escape(v.game), name = PK_Escape(v.name);
  const std::string program = PK_Escape(v.program.empty() ? v.game + ".exe" : v.program);
  // Entry 421 carries the bare version number, unlike the dotted form in the English texts. A
  // negative minVersion stands for no minimum and is written as "0".
  std::vector<Text> def = {{200, PK_BACKGROUND},
                           {201, PK_BANNER},
                           {203, PK_BANNER},
                           {204, PK_BANNER},
                           {205, PK_BANNER},
                           {206, PK_BANNER},
                           {207, PK_BANNER_STOP},
                           {208, PK_BANNER},
                           {209, PK_BANNER},
                           {219, PK_BANNER_STOP},
                           {400, program},
                           {401, "NONE"},
                           {413, "Install Dir"},
                           {414, game},
                           {420, name},
                           {421, std::to_string(v.version)},
                           {422, v.date},
                           {423, "0"},
                           {424, v.minVersion < 0 ? "0" : std::to_string(v.minVersion)},
                           {450, "X" + game},
                           {451, program},
                           {452, "NONE"},
                           {453, "Play " + game},
                           {454, program}};
  // Only ids 200 to 219, the picture names, are changed here, since they did not go through
  // PK_Escape. "Pictures\banner.tga" gets a second backslash; i++ in the insert steps over the new
  // one, so the same backslash is not doubled again.
  for (auto &t : def)
    for (size_t i = 0; i < t.text.size(); i++)  // "\\" in names: no "\n" can turn into a line break
      if (t.text[i] == '\\' && t.id >= 200 && t.id <= 219) t.text.insert(i++, 1, '\\');
  std::string patcher = Lines(
      "// patcher.txt - the patch definition of " + v.name +
          ", written by mkpatch.\n// Settings are #ENG lines: they hold for every language.\n\n",
      def);

  const std::string ver = Version(v.version);
  // The %s marks stay unfilled here. Their number and order are part of each text: entry 194 has
  // three, for the drive, the free space and the needed space.
  std::vector<Text> eng = {
      {300, name},
      {10, "Next"},
      {11, "I agree"},
      {13, "Next"},
      {14, "Back"},
      {16, "Quit"},
      {17, "Play"},
      {18, "Back"},
      {19, "News"},
      {20, "Welcome to the installer of " + name + "."},
      {21, "This program brings your copy of " + game + " up to version " + ver +
               ". Please close the game before you go on."},
      {29, "Press Next to continue."},
      {39, "Press Next to install the patch."},
      {49, "Please read the licence agreement."},
      {69, "The patch is installed."},
      {79, game + " was not found."},
      {89, "What is new in this patch."},
      {99, "Nothing to do."},
      {109, "This patch cannot be installed."},
      {119, "Installing, please wait..."},
      {129, "Choose the shortcuts you want."},
      {199, "The patch could not be installed."},
      {30, "The installer is ready to update " + game + "."},
      {31, "The patch will be installed into:"},
      {32, "Press Next to start."},
      {40, "Licence agreement"},
      {60, game + " has been updated to version " + ver + "."},
      {61, "Press Play to start the game, or Quit to leave."},
      {70, game + " is not installed on this computer. Please install the game first."},
      {80, "News"},
      {90, "A newer version of " + game + " is already installed."},
      {91, "Installed version"},
      {92, "This patch"},
      {94, "Name"},
      {95, "Version"},
      {96, "Date"},
      {100, "The installed version of " + game + " is too old for this patch."},
      {101, "Please install version %s or newer first."},
      {102, "Installed version"},
      {104, "Name"},
      {105, "Version"},
      {106, "Date"},
      {110, "Copying the files of the patch into the game folder."},
      {111, "Total"},
      {120, "The installer can add shortcuts for " + game + "."},
      {121, "Shortcuts on the desktop"},
      {122, "Shortcuts in the start menu"},
      {190, "An error occurred."},
      {191, "The patch archive cannot be opened:"},
      {192, "This file cannot be created:"},
      {193, "Writing this file failed:"},
      {194, "There is not enough free space on drive %s (%s free, %s needed)."},
      {185, "%s is in use by another program. Close %s and press Retry."},
      {186, "File in use"},
      {187, "%s is in use by another program. The game was not changed."},
      {301, game}};
  std::string language =
      Lines("// ENG.txt - the English texts of " + v.name + ", written by mkpatch.\n\n", eng);
  std::string licence = v.name + "\n\nThis patch is provided as is, for owners of " + v.game +
                        ". Installing it changes the files of the game folder.\n";
  std::string news = v.name + " brings " + v.game + " up to version " + ver + ".\n";
  return {{"patcher.txt", patcher},
          {"Languages\\ENG.txt", language},
          {"Languages\\ENG.la", licence},
          {"Languages\\ENG.nws", news}};
}

// The first call, without a buffer, measures the length. The string gets one byte more for the
// terminator, which the last resize drops again.
std::string PK_Utf8(const char16_t *s) {
  std::string out(RT_Utf16ToUtf8(nullptr, 0, s) + 1, '\0');
  RT_Utf16ToUtf8(out.data(), out.size(), s);
  out.resize(out.size() - 1);
  return out;
}

// The low four bits of flags hold the button set. A Retry/Cancel box is answered with Cancel,
// because answering Retry unattended could repeat the same failure forever; other boxes get OK.
uint32_t PK_AnswerBoxes(void *, const char16_t *, const char16_t *, uint32_t flags) {
  return (flags & 0xF) == RT_MB_RETRYCANCEL ? RT_IDCANCEL : RT_IDOK;
}

bool PK_MergeVersion(std::string *contents, const PK_Version &v,
                     std::vector<std::string> *problems) {
  // Texts left from an earlier load would otherwise make entries look set that this patcher.txt
  // does not hold.
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  if (!ML_LoadBuffer(contents->data(), (uint32_t)contents->size(), "ENG")) {
    // The error text is fetched before ML_FreeAll clears the database.
    problems->push_back("patcher.txt cannot be loaded: " + PK_Utf8(ML_GetError()));
    ML_FreeAll();
    return false;
  }
  struct Want {
    uint32_t id;
    std::string value;
    bool number;
  };
  std::vector<Want> want = {{PTCH_E_NEW_NAME, v.name, false},
                            {PTCH_E_NEW_VERSION, std::to_string(v.version), true},
                            {PTCH_E_NEW_DATE, v.date, false}};
  // With a negative minVersion the options make no demand, so a minimum in the studio's file is
  // neither compared nor reported, and a missing one is not added.
  if (v.minVersion >= 0) want.push_back({PTCH_E_MIN_VERSION, std::to_string(v.minVersion), true});
  std::string add;
  for (auto &w : want) {
    // An entry the file lacks is collected in add and not written yet, because the database is
    // still being queried.
    if (!PTCH_IsSet(w.id)) {
      Entry(&add, w.id, PK_Escape(w.value));
      continue;
    }
    std::string have = ML_GetText(w.id);
    int32_t n = 0;
    // A number is compared by value: it is read and printed again, so its spelling in the file
    // does not count. Names and dates must match exactly.
    bool same =
        w.number ? (ML_GetNumber(w.id, &n) && std::to_string(n) == w.value) : have == w.value;
    // The file's own entry is kept on a conflict, and the function still returns true; the caller
    // learns of it only through *problems.
    if (!same)
      problems->push_back("patcher.txt: entry " + std::to_string(w.id) + " is \"" + have +
                          "\" but the options say \"" + w.value + "\"");
  }
  ML_FreeAll();
  // When every wanted entry is already there, *contents stays as it was, byte for byte.
  if (!add.empty()) {
    if (!contents->empty() && contents->back() != '\n') *contents += "\n";
    *contents += "\n// Filled in by mkpatch.\n" + add;
  }
  return true;
}
