#include "tests/support/TestHost.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tests/support/ProcessState.h"

CTestHost::CTestHost()
{
  HostServicesCopy(&mHost.mServices);
  ResetProcessState();
  char templ[] = "/tmp/yelvar-test-XXXXXX";
  if (mkdtemp(templ))
  {
    mTempDir = templ;
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)))
      mOldDir = cwd;
    if (chdir(mTempDir.c_str()) != 0)
      mTempDir.clear();
  }
}

CTestHost::~CTestHost()
{
  // While this test's host still lives: what the test made goes back to it.
  ResetProcessState();
  if (!mOldDir.empty() && chdir(mOldDir.c_str()) != 0)
    return;
  if (!mTempDir.empty() && !HasFailure())
  {
    std::error_code ec;
    std::filesystem::remove_all(mTempDir, ec);
  }
}
