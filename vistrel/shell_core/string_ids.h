// Ids of the texts in the string table (vistrel/res/strings.txt) that the
// program's windows load by LoadLangString.
#pragma once
#include "platform/win/types.h"

// Gives each text a name for its table number, and that number is the only tie between the code
// and its text. The table and this list must therefore change together, since a wrong number
// compiles and shows another text. The values rise down the list and none is used twice, so a
// duplicate is easy to spot when an id is added.
constexpr UINT IDS_WATERMARK = 108;
constexpr UINT IDS_VIDEO_FOLDER_MISSING = 111;
constexpr UINT IDS_SELECT_CAMERA = 112;
constexpr UINT IDS_AUDIO_SETTINGS = 113;
constexpr UINT IDS_PHOTO_FOLDER_MISSING = 115;
constexpr UINT IDS_COUNT_DOWN = 117;
constexpr UINT IDS_RECORDING_EXIT = 119;
constexpr UINT IDS_PIP = 120;
constexpr UINT IDS_COLUMNS = 123;
constexpr UINT IDS_PHOTO = 130;
constexpr UINT IDS_VIDEO = 131;
constexpr UINT IDS_NO_CAMERA = 132;
constexpr UINT IDS_CENTER = 141;
constexpr UINT IDS_MIC = 165;
constexpr UINT IDS_FOUR_CAMERAS = 168;
constexpr UINT IDS_SAVE_QUESTION = 178;
constexpr UINT IDS_BOTTOM_RIGHT = 182;
constexpr UINT IDS_TILED = 184;
constexpr UINT IDS_PHOTO_ERROR = 192;
constexpr UINT IDS_RECORD_ERROR = 194;
constexpr UINT IDS_OPEN_ERROR = 196;
constexpr UINT IDS_NOT_SUPPORTED = 198;
constexpr UINT IDS_VIDEO_EXCEPTION = 200;
constexpr UINT IDS_AUDIO_ERROR = 202;
constexpr UINT IDS_TIPS = 204;
constexpr UINT IDS_DELETE_QUESTION = 206;
constexpr UINT IDS_TEN_LAYOUTS = 207;
constexpr UINT IDS_IN_USE_EDIT = 209;
constexpr UINT IDS_IN_USE_DELETE = 210;
constexpr UINT IDS_CUSTOMIZE = 211;
constexpr UINT IDS_OK = 212;
constexpr UINT IDS_SELECT_IMAGE = 214;
constexpr UINT IDS_RECORD_DEVICE_ERROR = 216;
constexpr UINT IDS_MAX = 219;
constexpr UINT IDS_MAX_TIP = 220;
// The numbers jump from 220 to 401 here. Within this run 408, 412 and 413 have no name, so look in
// the table before giving one of them to a new text.
constexpr UINT IDS_FOCUS = 401;
constexpr UINT IDS_EXPOSURE = 402;
constexpr UINT IDS_WHITE_BALANCE = 403;
constexpr UINT IDS_AUTO = 404;
constexpr UINT IDS_CONTINUOUS = 405;
constexpr UINT IDS_SINGLE = 406;
constexpr UINT IDS_ORIENTATION = 407;
constexpr UINT IDS_COLOR_EFFECT = 409;
constexpr UINT IDS_BEAUTY = 410;
constexpr UINT IDS_RESET_ZOOM = 411;
constexpr UINT IDS_EDIT = 414;
constexpr UINT IDS_SECONDS = 415;
