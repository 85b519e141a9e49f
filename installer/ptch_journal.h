// ptch_journal.h - the copy's journal: what a run that ends hard leaves for the next one.
//
// The copy writes the journal "patcher.~journal" into the game folder at three moments,
// each time whole into "patcher.~journal.~new", flushed to disk and renamed over the old
// one, so that a reader finds the last complete journal or none:
//   write    before the first temporary file is created: every destination with the
//            temporary name it is written to, and the folders the copy will create;
//   replace  before the first original is moved aside: the same, with the name each
//            original is moved to and its attributes;
//   commit   once every file is in place, before the originals are deleted.
// The journal is deleted when the run ends, well or undone.
//
// The next run repairs from it before it copies (PTCH_JournalRepair): a run ended in the
// write or replace phase is undone (originals put back with their attributes, temporary
// files and new files deleted, the new folders removed when empty); one ended in the
// commit phase is completed (the originals, now replaced, are deleted). Every action
// follows the state found on disk, so a repair that is itself ended is taken up again.
//
// A journal is read with suspicion: one that does not end in its check line, names
// another game folder, or holds a name that would leave the game folder or a temporary
// name the copy never makes, is left unused (and is replaced by the next run's own).
// A repair only ever deletes a file named as the copy names its temporary files or
// originals, or a new file of the recorded size where the journal says there was none.
#pragma once

#include <cstdint>

// Phases of a journal.
enum : uint32_t {
  PTCH_JOURNAL_WRITE = 1,
  PTCH_JOURNAL_REPLACE = 2,
  PTCH_JOURNAL_COMMIT = 3,
  PTCH_JOURNAL_REMOVAL = 4  // fault hook index only: the journal is about to be deleted
};

// One destination as the journal records it. Paths are the game folder prefix followed
// by the destination name; tempPath and backupPath are finalPath followed by ".~new" or
// ".~old" and an optional number from 2 to 99.
struct PTCH_JournalFile {
  const char *finalPath;
  const char *tempPath;
  const char *backupPath;  // null: no original to move aside (or not chosen yet)
  uint32_t attributes;     // of the original; RT_ATTR_INVALID when there is none
  uint64_t size;           // bytes of the new content
};

// The journal's path for a game folder prefix (ending in '\', or empty): 1, or 0 when it
// does not fit cap bytes.
int PTCH_JournalPath(char *out, uint32_t cap, const char *prefix);

// Writes the journal of phase for the files and the folders (game folder prefix followed
// by the folder's name, in the order of creation) and makes it durable. 1, or 0 when it
// cannot be written (the previous journal, if any, is then left as it was).
int PTCH_JournalWrite(const char *prefix, uint32_t phase, const PTCH_JournalFile *files,
                      uint32_t fileCount, char *const *folders, uint32_t folderCount);

// Deletes the journal (and a partial one beside it). 1 when none is left.
int PTCH_JournalRemove(const char *prefix);

// Repairs what an ended run left in the game folder (see above), logging what it finds
// and does, then deletes the journal. gameDir is the game folder as the copy receives it,
// prefix the same with its separator. 1 when there was nothing to repair or all is
// repaired (also for a journal that is not used); 0 when an action failed: the error
// text is then entry 192 and the path that could not be restored or removed, and the
// journal stays for the next run.
int PTCH_JournalRepair(const char *gameDir, const char *prefix);
