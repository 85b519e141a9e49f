// pk_texts.h - the patch definition and language texts that mkpatch writes or checks.
//
// Without texts of its own a studio gets a complete English set: patcher.txt (pictures,
// game program, registry value, version entries 420-424, one shortcut slot) and
// Languages\ENG.txt (every text the wizard shows), ENG.la and ENG.nws. With the studio's
// own texts, the version entries of patcher.txt are filled in when absent and must agree
// with the options when present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PK_Version {
  std::string name;              // entry 420
  uint32_t version = 0;          // entry 421, version * 100 + revision
  std::string date;              // entry 422, year.month.day
  int32_t minVersion = -1;       // entry 424; -1 when not given (any version)
  std::string game = "Ranmoor";  // the game's name in the texts and shortcuts
  std::string program;           // entry 400, relative to the game folder
};

// The file names the default patcher.txt gives the pictures.
extern const char *const PK_BACKGROUND;   // "Pictures\background.tga"
extern const char *const PK_BANNER;       // "Pictures\banner.tga"
extern const char *const PK_BANNER_STOP;  // "Pictures\banner_stop.tga"

// A wide text as UTF-8.
std::string PK_Utf8(const char16_t *s);
// Message box hook of the tools' runs: the file prompt (Retry/Cancel) is answered Cancel,
// every other box OK.
uint32_t PK_AnswerBoxes(void *context, const char16_t *text, const char16_t *caption,
                        uint32_t flags);

// Why a text cannot be written into an entry ('$', a line break), or "".
std::string PK_TextProblem(const std::string &text);

// A "/*" comment that a text-database file (its bytes, as the database reads them:
// UTF-16LE or single bytes) never closes: "the comment \"/*\" opened on line N is never
// closed", or "" when every comment is closed.
std::string PK_CommentProblem(const std::string &bytes);

// Escapes a text for a language line ('\' and '/' as "\\" and "\/").
std::string PK_Escape(const std::string &text);

// The default files: name relative to the patcher folder and contents.
struct PK_TextFile {
  std::string name, contents;
};
std::vector<PK_TextFile> PK_DefaultTexts(const PK_Version &v);

// Checks the studio's patcher.txt (its contents) against the options: entries 420-422
// (and 424 when --min-version was given) that are set must hold the same value; the
// ones that are not set are appended to *contents. Problems are added to *problems.
// false when the text cannot be loaded (the database's message is in *problems).
bool PK_MergeVersion(std::string *contents, const PK_Version &v,
                     std::vector<std::string> *problems);
