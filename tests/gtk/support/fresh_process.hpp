#pragma once
// GDK opens its display once per process and keeps it for good, with the
// settings it read then (GDK_SCALE), and GIO keeps the session bus it first
// connected to. A test that shows GTK windows on an X server of its own, or
// with such a setting, or on a session bus of its own, needs a process in
// which nothing has opened them yet. CTest gives every test a process of its
// own, but a run of several tests in one process (a filter that matches
// more than one, or a repeat) must give them the same start.

namespace wynd::testing {

// True when the running test can go on here: it is the only test this
// process runs, no test ended in it before (a repeat), and GTK has opened no
// display in it yet (or this process is the one started below). Otherwise the test runs in a new process of this
// program, started for it alone; that process's output and result become
// this test's, and the answer is false: the caller returns at once.
bool in_a_fresh_process();

}  // namespace wynd::testing

// At the top of a test body, after its skips.
#define RUN_IN_A_FRESH_PROCESS()                        \
    do {                                                \
        if (!::wynd::testing::in_a_fresh_process()) return; \
    } while (false)
