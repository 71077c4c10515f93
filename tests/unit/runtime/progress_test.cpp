// Progress cascades: stage arithmetic, chaining to a parent and nesting,
// cancellation.
#include "core/runtime/progress.h"
#include "runtime_test.h"

namespace {

struct Report {
  uint32_t position, total;
  bool operator==(const Report& o) const { return position == o.position && total == o.total; }
};

struct HostLog {
  std::vector<Report> reports;
  uint32_t stopAtCall = 0;  // 1-based call that answers 0; 0 never
  static int VKR_CALL Proc(uint32_t position, uint32_t total, int64_t user) {
    HostLog* log = reinterpret_cast<HostLog*>(static_cast<intptr_t>(user));
    log->reports.push_back({position, total});
    return log->stopAtCall == 0 || log->reports.size() < log->stopAtCall;
  }
  int64_t User() { return static_cast<int64_t>(reinterpret_cast<intptr_t>(this)); }
};

::testing::AssertionResult Same(const std::vector<Report>& got, const std::vector<Report>& want) {
  if (got == want) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure();
  r << "got:";
  for (const Report& x : got) r << " " << x.position << "/" << x.total;
  r << "  want:";
  for (const Report& x : want) r << " " << x.position << "/" << x.total;
  return r;
}

TEST(CallbackCascade, StagesMapOntoTheScale) {
  HostLog host;
  DCallbackCascade c;
  c.SetExtCallBack(&HostLog::Proc, host.User());
  c.InitInternalCallBack(3, 1000);  // stages at 0, 333, 666
  c.Start(4);
  EXPECT_EQ(c.Tick(1), 1);   // 333 / 4
  EXPECT_EQ(c.Tick(3), 1);   // end of stage 0
  EXPECT_EQ(c.Tick(5), 1);   // clamped to the stage's end
  c.Finish();
  EXPECT_EQ(c.CheckInternalCallBack(), 1);  // stage 1 opens at 333
  c.Start(0);                               // unknown total: stays at the stage's start
  EXPECT_EQ(c.Tick(7), 1);
  EXPECT_EQ(c.CheckInternalCallBack(), 1);  // stage 2 at 666
  c.Start(1000000);
  EXPECT_EQ(c.Tick(500000), 1);  // 666 + 334 / 2, in 64 bits
  c.FinishInternalCallBack();    // end of the run
  EXPECT_TRUE(Same(host.reports, {{83, 1000}, {333, 1000}, {333, 1000}, {333, 1000}, {333, 1000},
                                  {666, 1000}, {833, 1000}, {1000, 1000}}));
  IMG_PROGRESS_PROC proc = nullptr;
  int64_t user = 0;
  c.GetExtCallBack(&proc, &user);
  EXPECT_EQ(proc, &HostLog::Proc);
  EXPECT_EQ(user, host.User());

  // After the run the cascade reports plain Start/Tick.
  host.reports.clear();
  c.Start(10);
  c.Tick(4);
  EXPECT_TRUE(Same(host.reports, {{4, 10}}));
}

TEST(CallbackCascade, ChainsToAParentAndNests) {
  HostLog host;
  DCallbackImpl page;  // the parent: a page's callback over the host
  page.SetExtCallBack(&HostLog::Proc, host.User());

  DCallbackCascade outer;
  outer.SetExtCallBack(&DCallbackCascade2DCallback,
                       static_cast<int64_t>(reinterpret_cast<intptr_t>(static_cast<DCallback*>(&page))));
  outer.InitInternalCallBack(2, 10000);
  DCallbackCascade inner;  // a stage of the outer cascade, split again
  inner.ChainTo(&outer);
  inner.InitInternalCallBack(4, 100);
  inner.Start(2);
  inner.Tick(1);  // inner 12/100 -> outer stage 0: 0 + 5000 * 12 / 100
  inner.Tick(1);  // 25
  inner.CheckInternalCallBack();  // inner 25 (stage 1 opens)
  inner.FinishInternalCallBack();  // inner 100 -> outer stage 0 ends, outer.Finish()
  outer.CheckInternalCallBack();  // 5000
  outer.Start(10);
  outer.Tick(5);  // 7500
  outer.FinishInternalCallBack();  // 10000
  EXPECT_TRUE(Same(host.reports, {{600, 10000}, {1250, 10000}, {1250, 10000}, {5000, 10000},
                                  {5000, 10000}, {7500, 10000}, {10000, 10000}}));
}

TEST(CallbackCascade, CancelIsRememberedUntilTheNextRun) {
  HostLog host;
  host.stopAtCall = 2;
  DCallbackCascade c;
  c.SetExtCallBack(&HostLog::Proc, host.User());
  c.InitInternalCallBack(2, 100);
  c.Start(10);
  EXPECT_EQ(c.Tick(1), 1);
  EXPECT_EQ(c.Tick(1), 0);  // the host asks to stop
  EXPECT_TRUE(c.Cancelled());
  EXPECT_EQ(c.Tick(1), 0);
  EXPECT_EQ(c.CheckInternalCallBack(), 0);
  EXPECT_EQ(host.reports.size(), 2u);  // not asked again
  host.stopAtCall = 0;
  c.InitInternalCallBack(1, 100);
  c.Start(1);
  EXPECT_EQ(c.Tick(1), 1);

  // Through a parent the parent's answer counts.
  HostLog parentHost;
  parentHost.stopAtCall = 1;
  DCallbackImpl parent;
  parent.SetExtCallBack(&HostLog::Proc, parentHost.User());
  DCallbackCascade chained;
  chained.ChainTo(&parent);
  chained.InitInternalCallBack(2, 10);
  chained.Start(1);
  EXPECT_EQ(chained.Tick(1), 0);
  EXPECT_EQ(chained.CheckInternalCallBack(), 0);

  // Without an external function nothing stops.
  DCallbackCascade alone;
  alone.InitInternalCallBack(2, 10);
  alone.Start(1);
  EXPECT_EQ(alone.Tick(1), 1);
  EXPECT_EQ(alone.CheckInternalCallBack(), 1);
}

TEST(CallbackImpl, HostAnswerDecides) {
  HostLog host;
  host.stopAtCall = 3;
  DCallbackImpl cb;
  EXPECT_EQ(cb.Tick(1), 1);  // no host function
  cb.SetExtCallBack(&HostLog::Proc, host.User());
  cb.Start(5);
  EXPECT_EQ(cb.Tick(2), 1);
  EXPECT_EQ(cb.Tick(9), 1);  // clamped to the total
  EXPECT_EQ(cb.Tick(1), 0);
  EXPECT_TRUE(Same(host.reports, {{2, 5}, {5, 5}, {5, 5}}));
}

}  // namespace
