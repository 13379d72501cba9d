/*
 * Tests check the RGUARD/RUNGUARD wrapping, assertion reports and the allocation wrappers against
 * the test host's console and memory tracker. Outer calls Inner inside nested guards, so an
 * exception crosses two guards on its way out.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Shared/RendMemory.h"
#include "tests/support/TestHost.h"

class Guards : public CTestHost
{
};

static void Inner(int kind)
{
  RGUARD("Inner::mfThrow")
  {
    // Kind 0 throws a C string and any other kind throws std::runtime_error, both from inside the
    // guard.
    if (kind == 0)
      throw "a text";
    throw std::runtime_error("other");
  }
  RUNGUARD;
}

static void Outer(int kind)
{
  RGUARD("Outer::mfCall")
  {
    Inner(kind);
  }
  RUNGUARD;
}

TEST_F(Guards, ThrownTextPassesUnchanged)
{
  try
  {
    Outer(0);
    FAIL();
  }
  catch (const char* text)
  {
    EXPECT_STREQ(text, "a text");
  }
  // A thrown C string passes through both guards and leaves no console record.
  EXPECT_TRUE(mHost.mConsole.mMessages.empty());
}

TEST_F(Guards, OtherExceptionsRecordEachMethodInOrder)
{
  // Other exceptions are rethrown after each guard logs its name, innermost first.
  EXPECT_THROW(Outer(1), std::runtime_error);
  ASSERT_EQ(mHost.mConsole.mMessages.size(), 2u);
  EXPECT_EQ(mHost.mConsole.mMessages[0].mText, "Inner::mfThrow");
  EXPECT_EQ(mHost.mConsole.mMessages[1].mText, "Outer::mfCall");
}

TEST_F(Guards, AssertionNamesExpressionModuleAndLine)
{
  int x = 1;
  // The report quotes the expression text together with the given module and line.
  RASSERT_AT(x == 2, "Shared/TCommon.h", 621);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Assert: Yelvar fatal error <x == 2>. Module: <Shared/TCommon.h>. Line: 621");
}

TEST_F(Guards, HostThatEndsTheOperationThrowsThroughGuards)
{
  // With the console throwing on errors, the failed assertion escapes as a C string and the guard
  // adds no call-stack entry.
  mHost.mConsole.mbThrowOnError = true;
  auto failing = [] {
    RGUARD("Outer::mfAssert")
    {
      RASSERT(1 == 2);
    }
    RUNGUARD;
  };
  EXPECT_THROW(failing(), const char*);
  EXPECT_TRUE(mHost.mConsole.Texts(SConsoleMessage::CallStack).empty());
}

TEST_F(Guards, AllocationsReturnWhatTheHostReturns)
{
  // A host whose error print ends the operation: a refused block is a null for the caller to
  // handle, not a report of ours that the host turns into a throw.
  mHost.mConsole.mbThrowOnError = true;
  mHost.mMemory.mFailTag = "new";
  void* block = nullptr;
  // A refused block comes back as null with no error report, so nothing throws.
  EXPECT_NO_THROW(block = RendNew(16));
  EXPECT_EQ(block, nullptr);
  mHost.mMemory.mFailTag = "SEffector";
  EXPECT_NO_THROW(block = RendAlloc(16, "SEffector"));
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(mHost.mConsole.Texts(SConsoleMessage::Error).empty());
}

TEST_F(Guards, ZeroSizeAllocationsAskNoHost)
{
  // Zero-byte requests return null without a block, and deleting null leaves no live block.
  EXPECT_EQ(RendNew(0), nullptr);
  EXPECT_EQ(RendAlloc(0, "x"), nullptr);
  void* p = RendAlloc(8, "SEffector");
  EXPECT_EQ(mHost.mMemory.LiveBlocks("SEffector"), 1);
  RendDelete(p);
  RendDelete(nullptr);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}
