// Built only into the test copy of the program: what a test asks of it
// through the environment once the main window is up.
//   VISTREL_TEST_CRASH=1          write through a null pointer
//   VISTREL_TEST_SCREENSHOT=file  save the main window as a PNG, then close it
//   VISTREL_TEST_CLOSE=1          close the main window
//   VISTREL_TEST_RESTART=1        restart the program once; the new copy closes
#pragma once

void InstallTestHooks();
