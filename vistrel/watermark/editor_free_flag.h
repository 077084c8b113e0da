// The one flag of the whole program that says no watermark editor is open or
// being opened. Whoever asks for an editor takes it first, so that two
// requests never open two editors; every end of the request gives it back.
#pragma once

// True when the flag went from free to taken by this call.
bool TakeWaterMarkEditor();
void ReleaseWaterMarkEditor();
bool IsWaterMarkEditorFree();
