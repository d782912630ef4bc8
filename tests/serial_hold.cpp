// The hold file's words, and how a hold whose lock cannot be tested is judged from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "hold.hpp"

namespace {

using namespace strat;

// Writes this process's own record and parses it back field by field, then feeds parse_holder
// texts it must refuse: a missing host or pid, and a pid that is negative or not wholly digits.
TEST(Hold, ItsTextReadsBackAsItWasWritten) {
  const Holder me = this_process();
  EXPECT_EQ(me.pid, static_cast<long>(getpid()));
  EXPECT_FALSE(me.host.empty());
  Holder read;
  ASSERT_TRUE(parse_holder(holder_text(me), read));
  EXPECT_EQ(read.host, me.host);
  EXPECT_EQ(read.pid, me.pid);
  EXPECT_EQ(read.boot_id, me.boot_id);
  EXPECT_EQ(read.start, me.start);
  EXPECT_EQ(read.started, me.started);
  // Without a host or a pid there is nobody to name.
  for (const char* text :
       {"", "pid 12\n", "host a\n", "host a\npid x\n", "host a\npid -3\n", "host a\npid 12x\n"})
    EXPECT_FALSE(parse_holder(text, read)) << text;
}

TEST(Hold, ThisProcessIsAliveAndAProcessOfAnotherStartIsNot) {
  const Holder me = this_process();
  EXPECT_TRUE(process_alive(me.pid, me.start));
  // The start tells apart two processes that had the same pid, so a changed start must read as
  // dead. This is checked only where this_process gave a nonzero start.
  if (me.start != 0) {
    EXPECT_FALSE(process_alive(me.pid, me.start + 1));  // its pid, taken again
  }
  // Pid 0 names no single process; in kill() it means the caller's own group.
  EXPECT_FALSE(process_alive(0, 0));
}

// Makes pid 100 the one live process, whatever its start, so the verdicts do not depend on what
// runs on the machine.
bool alive(long pid, unsigned long long) { return pid == 100; }

// The host is weighed first: on node2 even pid 100 is unknown, as its processes cannot be seen
// from here. Then a differing boot id makes pid 100 stale although alive() accepts it.
TEST(Hold, WithoutLocksTheWordsDecide) {
  Holder me;
  me.host = "node1";
  me.boot_id = "boot-a";
  struct Case {
    const char* what;
    const char* host;
    long pid;
    const char* boot_id;
    Verdict want;
  };
  const Case cases[] = {
      {"a live process of this machine", "node1", 100, "boot-a", Verdict::live},
      {"a process of this machine that is gone", "node1", 101, "boot-a", Verdict::stale},
      {"a live pid, but of the machine's boot before", "node1", 100, "boot-b", Verdict::stale},
      {"no boot id: the pid alone", "node1", 100, "", Verdict::live},
      {"another machine", "node2", 100, "boot-a", Verdict::unknown},
  };
  for (const Case& c : cases) {
    Holder h;
    h.host = c.host;
    h.pid = c.pid;
    h.boot_id = c.boot_id;
    EXPECT_EQ(judge_unlocked(h, me, alive), c.want) << c.what;
  }
}

}  // namespace
