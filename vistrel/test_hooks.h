// Built only into the test copy of the program: what a test asks of it
// through the environment once the main window is up.
//   VISTREL_TEST_CRASH=1          write through a null pointer
//   VISTREL_TEST_SCREENSHOT=file  save the main window as a PNG, then close it
//   VISTREL_TEST_CLOSE=1          close the main window
//   VISTREL_TEST_RESTART=1        restart the program once; the new copy closes
//   VISTREL_TEST_LANGUAGE=L       with VISTREL_TEST_REPORT=file: write the process
//                                 id, LangType, the audio panel's title and the
//                                 open descriptors; while LangType is not L
//                                 (0 to 3), choose language L in the settings
//                                 window and accept the restart, else close
//   VISTREL_TEST_FORM_QUIT=1      answer the questionnaire a questionnaire
//                                 camera brings up, post the e-mail step, and
//                                 while the post is under way go back, close
//                                 the questionnaire and the main window
//   VISTREL_TEST_OPEN=N:WxH       open the first N listed cameras (1 to 4)
//                                 through the main dialog, as ticking them
//                                 does, at once; each must open at WxH;
//   or VISTREL_TEST_CHECK=N       tick the first N cameras of the list, one by one;
//     VISTREL_TEST_NOTICES=file          write each first-frame and frame-rate
//                                        notice the main window gets
//     VISTREL_TEST_FPS_TICK=1            the views' frame-rate clocks tick once,
//                                        when the cameras show pictures, and
//                                        not by themselves
//   then, once every opened camera shows pictures (and, ticking, has sent
//   its frame-rate notice):
//     VISTREL_TEST_MAXIMIZE=1            maximise the main window
//     VISTREL_TEST_LAYOUT=L              click layout button L (0, 1 or 2), which
//                                        must be enabled, and see the preview
//                                        take that layout
//     VISTREL_TEST_LIVE_SCREENSHOT=file  save the main window as a PNG
//     VISTREL_TEST_RECORD=1              start a recording without a countdown
//     VISTREL_TEST_STATS=file            with VISTREL_TEST_SECONDS=S (1 to 86400,
//                                        10 unset): count what each view presents
//                                        over S seconds and the process's CPU
//                                        time, write them
//   and close the main window (which ends a recording).
//   VISTREL_TEST_WAIT_SECONDS=S   how long a hook waits for the program (1 to
//                                 3600, 60 unset)
// CRASH, SCREENSHOT, CLOSE, RESTART, LANGUAGE, FORM_QUIT, OPEN and CHECK each
// end the run by themselves, so a run asks for one of them at most: the first
// to end it would leave the other undone.
// Every hook is read and checked with the others before the program starts.
// A hook that cannot do what it was asked (a value it cannot read whole, an
// empty one, a name that is no hook, a hook without the one it needs, two
// that each end the run, a control a user could not use, a message box in
// its way, a wait past its time, a file it cannot write) writes "vistrel
// test hook refused: <why>" on standard error, removes the files the hooks
// wrote and ends the run; the program then ends with exit code 3.
#pragma once
#include <functional>

class CVistrelDlg;

// Reads every hook and checks them together, then installs them; false
// once a hook has refused, when the program must end at once with
// TestHooksExitCode.
bool InstallTestHooks();
// Each reads its hooks' values whole; false once a hook has refused.
bool ReadCameraTestHooks();
bool ReadLanguageTestHook();
// Each installs what its Read took, to act once the main window shows.
void InstallCameraTestHooks();
void InstallLanguageTestHook();
void InstallFormTestHook(CVistrelDlg* dlg);
// The program's exit code: `code`, or 3 when a hook refused.
int TestHooksExitCode(int code);

// Runs act on the main window `delay_ms` after it shows.
void WhenShown(const std::function<void(CVistrelDlg*)>& act, int delay_ms = 0);
