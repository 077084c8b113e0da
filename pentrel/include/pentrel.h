// Pentrel: the graphics library's boundary (renderers, labels, paths).
#pragma once
#include <cstdint>

#define PENTREL_API extern "C" __attribute__((visibility("default")))

typedef void* renderer_handle;
typedef void* label_handle;
typedef void* path_handle;

// Result of every export; 0 is success.
enum JGL_Result : int32_t {
    JGL_OK = 0,
    JGL_ERR_IMAGE = 1,
    JGL_ERR_NULL_POINTER = 2,
    JGL_ERR_OUT_OF_MEMORY = 3,
    JGL_ERR_GL_INVALID_ENUM = 4,
    JGL_ERR_GL_INVALID_VALUE = 5,
    JGL_ERR_GL_INVALID_OPERATION = 6,
    JGL_ERR_GL_STACK_OVERFLOW = 7,
    JGL_ERR_GL_STACK_UNDERFLOW = 8,
    JGL_ERR_GL_OTHER = 9,
    JGL_ERR_SHADER_CREATE = 10,
    JGL_ERR_SHADER_COMPILE = 11,
    JGL_ERR_PROGRAM_CREATE = 12,
    JGL_ERR_PROGRAM_LINK = 13,
    JGL_ERR_INVALID_SIZE = 14,
    JGL_ERR_INVALID_WINDOW = 15,
    JGL_ERR_GL_UNSUPPORTED = 16,
    JGL_ERR_INVALID_HANDLE = 17,
    JGL_ERR_INVALID_CAMERA = 18,
    JGL_ERR_INVALID_CROP = 19,
    JGL_ERR_NOT_STARTED = 21,
    JGL_ERR_ALREADY_STARTED = 22,
    JGL_ERR_NO_CAMERA = 23,
    JGL_ERR_CAMERA_NOT_FOUND = 24,
    JGL_ERR_CAMERA_EXISTS = 25,
    JGL_ERR_VIEW_NOT_READY = 26,
    JGL_ERR_SINK_NOT_ENABLED = 27,
    JGL_ERR_SINK_ENABLED = 28,
    JGL_ERR_BLEND_NOT_ENABLED = 29,
    JGL_ERR_BLEND_ENABLED = 30,
    JGL_ERR_MAGNIFIER_NOT_ENABLED = 31,
    JGL_ERR_MAGNIFIER_ENABLED = 32,
    JGL_ERR_BLEND_BUSY = 33,
    JGL_ERR_NOT_SOURCE_FRAME = 34,
    JGL_ERR_NO_FRAME = 35,
    JGL_ERR_HIDDEN_WINDOW = 36,
    JGL_ERR_GL_CONTEXT = 37,
    JGL_ERR_SHARED_SURFACE = 38,
    JGL_ERR_GDIPLUS = 39,
    JGL_ERR_NO_LABELS = 40,
    JGL_ERR_LABEL_NOT_FOUND = 41,
    JGL_ERR_LABEL_EXISTS = 42,
    JGL_ERR_INVALID_LABEL_ID = 43,
    JGL_ERR_INVALID_LABEL_KIND = 44,
    JGL_ERR_INVALID_POSITION = 45,
    JGL_ERR_RENDER_MODE = 46,
    JGL_ERR_INVALID_ROTATION = 47,
    JGL_ERR_INVALID_SCALE = 48,
    JGL_ERR_INVALID_FILTER = 49,
    JGL_ERR_INVALID_TRANSPARENCY = 50,
    JGL_ERR_INVALID_FONT_SIZE = 51,
    JGL_ERR_EMPTY_FONT_NAME = 52,
    JGL_ERR_INVALID_FONT_STYLE = 53,
    JGL_ERR_EMPTY_TEXT = 55,
    JGL_ERR_INVALID_TIME_FORMAT = 56,
    JGL_ERR_EMPTY_PICTURE_FILE = 57,
    JGL_ERR_INVALID_PICTURE_SIZE = 58,
    JGL_ERR_PICTURE_FILE_29 = 59,
    JGL_ERR_PICTURE_FILE_9 = 60,
    JGL_ERR_PICTURE_FILE_6 = 61,
    JGL_ERR_INVALID_PIXEL_FORMAT = 62,
    JGL_ERR_INVALID_SHAPE = 63,
    JGL_ERR_INVALID_DASH_STYLE = 64,
    JGL_ERR_INVALID_LINE_WIDTH = 65,
    JGL_ERR_TOO_FEW_POINTS = 66,
    JGL_ERR_INVALID_ERASER_WIDTH = 67,
    JGL_ERR_INVALID_TENSION = 68,
    JGL_ERR_INVALID_REGION = 69,
};

// ---- Renderers ------------------------------------------------------------

struct video_frame;          // morvane.h
struct d3d9_shared_surface;  // morvane.h
struct label_params;         // the label section
namespace platform { class Window; }

typedef int32_t render_mode;  // 0 GDI (CGdi), 1 OpenGL (COpenGL)

// How a camera's picture sits in its area; the renderer keeps the last one
// per camera and writes limited offsets and raised scales back into its copy.
struct render_params {
    int32_t offset_x;     // window pixels, positive to the right
    int32_t offset_y;     // positive downward
    int32_t rotation;     // degrees 0..360, clockwise on screen
    int32_t scale;        // percent, at least 1
    int32_t flip;         // bit 0 vertical flip, bit 1 mirror
    int32_t filter;       // low 16 bits filter id, high 16 bits intensity
    int32_t crop_mode;    // 1 crops to crop_width : crop_height
    int32_t crop_width;
    int32_t crop_height;
    int32_t filter_arg1;
    int32_t filter_arg2;
    void* labels;         // label_handle drawn over the camera, or null
};

// A camera's logo: an icon and a text in a rounded box at one corner.
struct camera_logo_params {
    char16_t icon_file[256];
    char16_t text[64];
    char16_t font[32];
    int32_t size;
    uint32_t text_color;  // rgba_color
    uint32_t back_color;  // rgba_color
    int32_t corner;       // 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left
};
static_assert(sizeof(camera_logo_params) == 720);

// Fractions 0..1 of an area: cameras, glass masks, blur regions, scan boxes.
struct camera_position {
    float left;
    float top;
    float right;
    float bottom;
};

// One entry of JGL_GetLabelsCoveredByRegion's list.
struct label_hit_entry {
    int32_t id;
    int32_t kind;  // label_kind
};

// Window handles are the platform's window objects; colours without alpha
// are COLORREF (red in bits 0-7), with alpha rgba_color (alpha in 24-31).
PENTREL_API render_mode JGL_GetRenderMode(void* log);
PENTREL_API renderer_handle JGL_Create(render_mode mode, void* log);
PENTREL_API int32_t JGL_Delete(renderer_handle* renderer);
PENTREL_API int32_t JGL_Startup(renderer_handle renderer);
PENTREL_API int32_t JGL_Cleanup(renderer_handle renderer);
PENTREL_API int32_t JGL_GetMaxSupportedResolution(renderer_handle renderer, int* width, int* height);
PENTREL_API int32_t JGL_EnableSink(renderer_handle renderer, platform::Window* hWnd, uint32_t clrBkg);
PENTREL_API int32_t JGL_DisableSink(renderer_handle renderer);
PENTREL_API int32_t JGL_Sink(renderer_handle renderer, label_handle hLabel, bool force);
PENTREL_API int32_t JGL_AddCamera(renderer_handle renderer, int number, bool bInside, platform::Window* hWnd,
                                  d3d9_shared_surface* shared, uint32_t clrBkg);
PENTREL_API int32_t JGL_CloneCamera(renderer_handle renderer, int srcNumber, int dstNumber, bool bInside,
                                    platform::Window* hWnd, uint32_t clrBkg);
PENTREL_API int32_t JGL_SetCameraLogo(renderer_handle renderer, int number, camera_logo_params* params);
PENTREL_API int32_t JGL_SetCameraPoistion(renderer_handle renderer, int number, const float position[4]);
PENTREL_API int32_t JGL_SetCameraBorder(renderer_handle renderer, int number, unsigned width, uint32_t clrBorder);
PENTREL_API int32_t JGL_SetGridlines(renderer_handle renderer, int number, unsigned hlines, unsigned vlines,
                                     unsigned width, uint32_t clrLine);
PENTREL_API int32_t JGL_SetScanbox(renderer_handle renderer, int number, const float slider[4],
                                   const uint32_t clrGradient[2], const float box[4], unsigned width,
                                   uint32_t clrBox);
PENTREL_API int32_t JGL_SetMainCamera(renderer_handle renderer, int number);
PENTREL_API int32_t JGL_RemoveCamera(renderer_handle renderer, int number);
PENTREL_API int32_t JGL_EnableBlend(renderer_handle renderer, d3d9_shared_surface* shared, uint32_t clrBkg);
PENTREL_API int32_t JGL_DisableBlend(renderer_handle renderer);
PENTREL_API int32_t JGL_Blend(renderer_handle renderer, video_frame** out);
PENTREL_API int32_t JGL_Render(renderer_handle renderer, int number, render_params* params, video_frame* frame);
PENTREL_API int32_t JGL_GetMaxTransfer(renderer_handle renderer, int number, int out[2]);
PENTREL_API int32_t JGL_GetMinScale(renderer_handle renderer, int number, int* out);
PENTREL_API int32_t JGL_Update(renderer_handle renderer, int number, bool force);
PENTREL_API int32_t JGL_SetGlassMask(renderer_handle renderer, int number, const float position[4], bool negate,
                                     uint32_t clrGlass);
PENTREL_API int32_t JGL_SetBlur(renderer_handle renderer, int number, const float position[4], unsigned radius,
                                bool negate);
PENTREL_API int32_t JGL_EnableMagnifier(renderer_handle renderer, int number, int xCap, int yCap, int xShow,
                                        int yShow, unsigned width, uint32_t clrBorder);
PENTREL_API int32_t JGL_DisableMagnifier(renderer_handle renderer, int number);
PENTREL_API int32_t JGL_Magnifier(renderer_handle renderer, int number, int x, int y);
PENTREL_API int32_t JGL_Draw(renderer_handle renderer, int number, bool constant, label_params* params, int id);
PENTREL_API int32_t JGL_GetLabelBound(renderer_handle renderer, int number, int id, int out[6]);
PENTREL_API int32_t JGL_GetLabelsCoveredByRegion(renderer_handle renderer, int number, int left, int top,
                                                 int right, int bottom, int flag, label_hit_entry** ids,
                                                 int* count);
// number > 0 one camera, -1 all cameras composed. *width and *height both 0
// ask for the natural size; rgb receives JUL_Alloc'd RGB rows padded to 4 bytes.
PENTREL_API int32_t JGL_Capture(renderer_handle renderer, int number, int* width, int* height, uint8_t** rgb,
                                uint32_t clrBkg);

// ---- Labels and paths -----------------------------------------------------

typedef uint32_t rgba_color;  // red bits 0-7, green 8-15, blue 16-23, alpha 24-31

enum label_kind : int32_t {
    LABEL_TEXT = 0,
    LABEL_TIMESTAMP = 1,
    LABEL_PICTURE = 2,
    LABEL_SHAPE = 3,
    LABEL_ERASER = 4,
};

enum label_position : int32_t {
    POSITION_CUSTOM = 0,
    POSITION_TOP_LEFT = 1,
    POSITION_TOP_CENTER = 2,
    POSITION_TOP_RIGHT = 3,
    POSITION_LEFT_CENTER = 4,
    POSITION_CENTER = 5,
    POSITION_RIGHT_CENTER = 6,
    POSITION_BOTTOM_LEFT = 7,
    POSITION_BOTTOM_CENTER = 8,
    POSITION_BOTTOM_RIGHT = 9,
    POSITION_TILE = 10,
};

enum timestamp_format : int32_t {
    TIMESTAMP_DASH_DATE_TIME = 0,      // 2024-03-05 07:08:09
    TIMESTAMP_CHINESE_DATE_TIME = 1,   // 2024年03月05日 07时08分09秒
    TIMESTAMP_SLASH_DATE_TIME = 2,     // 2024/03/05 07:08:09
    TIMESTAMP_DAY_FIRST_DATE_TIME = 3, // 05/03/2024 07:08:09
    TIMESTAMP_CHINESE_DATE = 4,
    TIMESTAMP_SLASH_DATE = 5,
    TIMESTAMP_DASH_DATE = 6,
    TIMESTAMP_DAY_FIRST_DATE = 7,
    TIMESTAMP_CHINESE_TIME = 8,
    TIMESTAMP_TIME = 9,
};

enum shape_type : int32_t {
    SHAPE_BRUSH = 0,
    SHAPE_LINE = 1,
    SHAPE_RECTANGLE = 2,
    SHAPE_TRIANGLE = 3,
    SHAPE_ELLIPSE = 4,
    SHAPE_ARROW = 5,
    SHAPE_POLYLINE = 6,
    SHAPE_CURVE = 7,
    SHAPE_FILL_RECTANGLE = 8,
    SHAPE_FILL_TRIANGLE = 9,
    SHAPE_FILL_ELLIPSE = 10,
};

enum dash_style : int32_t {
    DASH_SOLID = 0,
    DASH_SHORT_DASH = 1,
    DASH_DASH = 2,
    DASH_LONG_DASH = 3,
    DASH_DOT = 4,
    DASH_DASH_DOT = 5,
    DASH_LONG_DASH_DOT = 6,
    DASH_LONG_DASH_SHORT_DASH = 7,
    DASH_DASH_DOT_DOT = 8,
};

// Pixel layouts of a picture handed over in memory; RGBA and BGRA rows are
// width * 4 bytes without padding.
enum picture_format : int32_t {
    PICTURE_BLACK_WHITE = 1,
    PICTURE_GRAY = 2,
    PICTURE_RGB = 3,
    PICTURE_RGBA = 4,
    PICTURE_BGR = 5,
    PICTURE_BGRA = 6,
};

// Kinds 0 (text) and 1 (time stamp).
struct text_parameter {
    bool keep_inside;    // margins apply and the box stays inside the area
    int32_t rotation;    // clockwise degrees, 0..360
    char16_t font[32];   // family name, zero-terminated
    int32_t size;        // pixels at scale 1
    int32_t char_spacing;
    rgba_color color;
    union {
        char16_t text[1024];      // kind 0; CR and LF each start a line
        timestamp_format format;  // kind 1
    };
};

// Kind 2.
struct picture_parameter {
    bool keep_inside;
    int32_t transparency;  // 0 opaque .. 100 invisible
    int32_t rotation;
    int32_t width;         // box the picture is fitted into, pixels at scale 1
    int32_t height;
    int32_t source;        // 1 a file, anything else a buffer in memory
    union {
        char16_t file[1054];
        struct {
            int32_t image_width;
            int32_t image_height;
            picture_format image_format;
            const void* image_data;  // read only while the label is created
        };
    };
};

// Kind 3.
struct shape_parameter {
    shape_type shape;
    rgba_color color;
    path_handle path;  // the label keeps its own clone
    dash_style dash;
    int32_t width;    // pixels at scale 1
    int32_t tension;  // 1..10, curves only
};

// Kind 4.
struct eraser_parameter {
    int32_t width;
    path_handle path;  // the label keeps its own clone
};

// One overlay label. Copied whole (sizeof) wherever it is kept.
struct label_params {
    label_kind kind;
    union {
        text_parameter text;
        picture_parameter picture;
        shape_parameter shape;
        eraser_parameter eraser;
    };
    int32_t frame_width;  // 0 or less: no frame
    dash_style frame_dash;
    rgba_color frame_color;
    label_position position;
    float x;  // fractions of the area (Custom and Tile)
    float y;
    int32_t spacing_x;  // read as unsigned: margin, or gap between tiles
    int32_t spacing_y;
};

// An item of Label_Add_Set.
struct label_set_item {
    int32_t id;
    label_params params;
};

// Optional marker drawn at a point of a polyline shape.
struct path_marker {
    int32_t kind;        // 1 rectangles, 2 ellipses, else none
    rgba_color color;
    uint32_t quadrants;  // bits 0-3: top-left, top-right, bottom-left, bottom-right
    int32_t sizes[8];    // width, height of each quadrant in that order, pixels at scale 1
};

// Label managers. The delete exports null the caller's variable; the count
// exports answer -17 for a bad handle.
PENTREL_API label_handle Label_Create(render_mode mode, bool fixed_size, void* log);
PENTREL_API int32_t Label_Delete(label_handle* labels);
PENTREL_API bool Label_IsExists(label_handle labels, int id);
PENTREL_API int32_t Label_Set_Order(label_handle labels, const int* ids);
PENTREL_API int32_t Label_Add(label_handle labels, int id, const label_params* params, bool reset_order,
                              const int* order_ids);
PENTREL_API int32_t Label_Add_Set(label_handle labels, label_set_item** items);
PENTREL_API int32_t Label_GetParams(label_handle labels, int id, label_params* out);
PENTREL_API int32_t Label_Count(label_handle labels);
PENTREL_API int32_t Label_Remove(label_handle labels, int id);
PENTREL_API int32_t Label_Update(label_handle labels, int id, const label_params* params);

// Point paths for shape and eraser labels; limit -1 means no limit.
PENTREL_API path_handle Path_Create(int limit);
PENTREL_API int32_t Path_Delete(path_handle* path);
PENTREL_API int32_t Path_Add(path_handle path, float x, float y, const path_marker* marker);
PENTREL_API int32_t Path_Replace(path_handle path, float x, float y, const path_marker* marker);
PENTREL_API int32_t Path_Increase(path_handle path, float dx, float dy);
PENTREL_API int32_t Path_Count(path_handle path);
PENTREL_API int32_t Path_Clear(path_handle path);
PENTREL_API path_handle Path_Clone(path_handle path);
