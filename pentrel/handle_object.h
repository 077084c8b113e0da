// Objects handed out as handles. Each registers itself while alive, so the
// handle checks refuse null, foreign, freed or wrong-kind pointers without
// reading them.
#pragma once

class CHandleObject {
public:
    CHandleObject();
    virtual ~CHandleObject();
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;

    virtual const char* class_name() const = 0;
};

// Handles are the CHandleObject addresses; these tell whether one names a live
// object of an accepted class ("CGdi"/"COpenGL", "CLabelMgr", "CPath").
bool is_renderer_handle(const void* handle);
bool is_label_handle(const void* handle);
bool is_path_handle(const void* handle);
