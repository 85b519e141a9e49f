// The test program is what players run: a 32-bit program, on 64-bit Windows under WoW64
// (a 64-bit Wine prefix), where the registry and the system folder have 32-bit views.
#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(PlatformWin, A32BitProgramUnderWow64) {
  EXPECT_EQ(sizeof(void *), 4u);
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64) << "not run under WoW64: the Wine prefix is not a 64-bit one";
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

}  // namespace
