#pragma once
// The render description loader tells the log of a missing description once per library: a
// new library (a new game, a test's own) hears of every missing one again.

void ForgetReportedDescriptions();
