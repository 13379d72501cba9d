#include "tests/support/TestHost.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

CTestHost::CTestHost()
{
  HostServicesCopy(&mHost.mServices);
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
  if (!mOldDir.empty() && chdir(mOldDir.c_str()) != 0)
    return;
  if (!mTempDir.empty() && !HasFailure())
  {
    std::error_code ec;
    std::filesystem::remove_all(mTempDir, ec);
  }
}
