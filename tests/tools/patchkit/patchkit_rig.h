// patchkit_rig.h - what the patch-building tests share: the options of a typical build
// (old and new tree, output folder, version 1.02) and the manifest of a built patch.cbf
// read back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bf.h"
#include "pd_manifest.h"
#include "pk_build.h"

namespace {

// A build of oldTree to newTree into out as "Ranmoor patch 1.02" of 2003.11.20.
inline PK_Options TypicalOptions(const std::string &oldTree, const std::string &newTree,
                                 const std::string &out) {
  PK_Options o;
  o.oldRoot = oldTree;
  o.newRoot = newTree;
  o.out = out;
  o.version.name = "Ranmoor patch 1.02";
  o.version.version = 102;
  o.version.date = "2003.11.20";
  return o;
}

// The parsed manifest of a patch.cbf (the caller frees it); failures are reported.
inline PD_Manifest *ReadManifest(const std::string &cbf) {
  BF_Settings s = {"*.cbf", nullptr, nullptr, 0, 0, 0, 0};
  EXPECT_EQ(BF_Init(&s), 1);
  EXPECT_EQ(BF_AddArchive(cbf.c_str(), BF_MOUNT_APPEND), 0u);
  BF_Handle h = BF_OpenEx(PD_MANIFEST_NAME, 0, 0);
  EXPECT_NE(h, 0u);
  std::string text(h ? BF_GetSize(h) : 0, 0);
  if (h) {
    EXPECT_EQ(BF_Read(h, text.data(), (uint32_t)text.size()), text.size());
  }
  BF_Close(h);
  BF_Done();
  PD_Manifest *m = nullptr;
  EXPECT_EQ(PD_ManifestParse((const uint8_t *)text.data(), text.size(), &m, nullptr, 0), 0u);
  return m;
}

}  // namespace
