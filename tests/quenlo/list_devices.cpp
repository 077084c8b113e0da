// Prints the capture devices Quenlo sees on this machine, as the main program
// lists them; for checking real cameras and microphones by hand.
#include <cstdio>
#include <string>

#include "harnet.h"
#include "quenlo.h"

namespace {

// Copies the converted text into the returned string before releasing the library's buffer, so
// callers have nothing to free. A null conversion becomes an empty string, which keeps std::string
// from being built from a null pointer.
std::string utf8(const char16_t* text) {
    char* converted = JUL_Utf16_To_Utf8(text);
    std::string out = converted ? converted : "";
    JUL_Free(converted);
    return out;
}

void print_list(const char* label, const device_resolution* list, int count) {
    std::printf("    %s:", label);
    for (int i = 0; i < count; ++i)
        std::printf(" %dx%d (%d-%d fps)", list[i].width, list[i].height, list[i].min_fps, list[i].max_fps);
    std::printf("\n");
}

}  // namespace

int main() {
    device_handle h = JDL_Create(nullptr);
    if (JDL_Startup(h) != 0)
        return 1;
    int32_t count = 0;
    video_device* videos = nullptr;
    const int video_result = JDL_GetVideoDeviceList(h, &count, &videos);
    std::printf("video devices (result %d): %d\n", video_result, count);
    for (int i = 0; i < count; ++i) {
        const video_device& d = videos[i];
        // Both temporary strings live until the end of this full expression, so their c_str()
        // pointers hold for the whole printf call.
        std::printf("  %s\n    path: %s\n", utf8(d.name).c_str(), utf8(d.path).c_str());
        print_list("MJPG", d.mjpg_list, d.mjpg_count);
        print_list("YUY2", d.yuy2_list, d.yuy2_count);
        // The lists are allocations of their own, reached only through the entry, so they must go
        // before the array that holds the pointers.
        JUL_Free(d.mjpg_list);
        JUL_Free(d.yuy2_list);
    }
    JUL_Free(videos);
    audio_device* audios = nullptr;
    // This overwrites the count of the video list, whose entries are all released by now.
    const int audio_result = JDL_GetAudioDeviceList(h, &count, &audios);
    std::printf("audio devices (result %d): %d\n", audio_result, count);
    for (int i = 0; i < count; ++i)
        std::printf("  %s\n", utf8(audios[i].name).c_str());
    JUL_Free(audios);
    JDL_Cleanup(h);
    JDL_Delete(&h);
    return 0;
}
