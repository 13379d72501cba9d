// A host stand-in wired into the process-wide service copies, for tests that drive renderer code
// in-process. Each test runs in a fresh temporary working directory, and starts and ends with the
// process-wide state reset (tests/support/ProcessState.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Host/Host.h"

class CTestHost : public ::testing::Test
{
protected:
  CTestHost();
  ~CTestHost() override;

  CHostStandIn mHost;
  std::string mTempDir;  // the working directory of the test

private:
  std::string mOldDir;
};
