// pk_check.h - the patch check of mltool check and mkpatch.
#pragma once

#include <cstdio>
#include <string>

// Reads a patch as the patcher will and prints every problem to out: patch is a
// patcher.cbf (patch.cbf beside it is read when present), a folder holding them, or a
// source folder (patcher.txt with "patch" beside it, or the folders "patcher" and
// "patch"), which is packed into temporary archives first. Needs the runtime started and
// the file system stopped. 0 when clean, 1 when problems were found or the patch cannot
// be read. Message boxes of the file system and the text database are answered Cancel
// and OK while it runs.
int PK_CheckPatch(const std::string &patch, FILE *out);
