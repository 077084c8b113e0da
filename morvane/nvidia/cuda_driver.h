// The CUDA driver, NVDEC and NVENC as the NVIDIA codecs call them: the types
// of the codec headers plus the few prototypes those headers leave out, and
// the entry-point tables a codec resolves by name at run time.
#pragma once
#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/nvEncodeAPI.h>

// Driver calls the codec headers do not declare.
typedef CUresult CUDAAPI tcuDriverGetVersion(int* version);
typedef CUresult CUDAAPI tcuCtxSynchronize(void);
typedef CUresult CUDAAPI tcuGLCtxCreate(CUcontext* context, unsigned int flags, CUdevice device);
typedef CUresult CUDAAPI tcuGraphicsGLRegisterBuffer(CUgraphicsResource* resource, GLuint buffer, unsigned int flags);
typedef CUresult CUDAAPI tcuGraphicsResourceSetMapFlags(CUgraphicsResource resource, unsigned int flags);
typedef CUresult CUDAAPI tcuGLRegisterBufferObject(GLuint buffer);
typedef CUresult CUDAAPI tcuGLUnregisterBufferObject(GLuint buffer);
typedef CUresult CUDAAPI tcuGLSetBufferObjectMapFlags(GLuint buffer, unsigned int flags);
typedef CUresult CUDAAPI tcuGLMapBufferObject(CUdeviceptr* pointer, size_t* size, GLuint buffer);
typedef CUresult CUDAAPI tcuGLUnmapBufferObject(GLuint buffer);
typedef CUresult CUDAAPI tcuFuncSetBlockShape(CUfunction function, int x, int y, int z);
typedef CUresult CUDAAPI tcuParamSetv(CUfunction function, int offset, void* value, unsigned int bytes);
typedef CUresult CUDAAPI tcuParamSeti(CUfunction function, int offset, unsigned int value);
typedef CUresult CUDAAPI tcuParamSetSize(CUfunction function, unsigned int bytes);
typedef CUresult CUDAAPI tcuLaunchGridAsync(CUfunction function, int grid_width, int grid_height, CUstream stream);

// NVENC's two exported entries.
typedef NVENCSTATUS NVENCAPI tNvEncodeAPIGetMaxSupportedVersion(uint32_t* version);
typedef NVENCSTATUS NVENCAPI tNvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* functions);

// Entry points of the CUDA driver library: those every driver has, then the
// ones chosen by the driver's version.
struct cuda_api {
    tcuInit* cuInit;
    tcuDriverGetVersion* cuDriverGetVersion;
    tcuDeviceGetName* cuDeviceGetName;
    tcuCtxCreate_v2* cuCtxCreate;
    tcuCtxDestroy_v2* cuCtxDestroy;
    tcuCtxPushCurrent_v2* cuCtxPushCurrent;
    tcuCtxPopCurrent_v2* cuCtxPopCurrent;
    tcuCtxSynchronize* cuCtxSynchronize;
    tcuDeviceGet* cuDeviceGet;
    tcuDeviceGetCount* cuDeviceGetCount;
    tcuCtxGetDevice* cuCtxGetDevice;
    tcuModuleLoadData* cuModuleLoadData;
    tcuModuleUnload* cuModuleUnload;
    tcuModuleGetFunction* cuModuleGetFunction;
    tcuGLCtxCreate* cuGLCtxCreate;
    tcuMemAlloc_v2* cuMemAlloc;
    tcuMemFree_v2* cuMemFree;
    tcuMemcpyDtoH_v2* cuMemcpyDtoH;
    tcuMemcpyHtoD_v2* cuMemcpyHtoD;
    tcuMemcpyDtoD_v2* cuMemcpyDtoD;

    // Drivers before 3.2 launch through the parameter calls.
    tcuFuncSetBlockShape* cuFuncSetBlockShape;
    tcuParamSetv* cuParamSetv;
    tcuParamSeti* cuParamSeti;
    tcuParamSetSize* cuParamSetSize;
    tcuLaunchGridAsync* cuLaunchGridAsync;
    tcuLaunchKernel* cuLaunchKernel;
    // Drivers before 5.0 answer the capability in one call.
    tcuDeviceComputeCapability* cuDeviceComputeCapability;
    tcuDeviceGetAttribute* cuDeviceGetAttribute;
    // Drivers before 3.0 map OpenGL buffers through the cuGL calls.
    tcuGLRegisterBufferObject* cuGLRegisterBufferObject;
    tcuGLUnregisterBufferObject* cuGLUnregisterBufferObject;
    tcuGLSetBufferObjectMapFlags* cuGLSetBufferObjectMapFlags;
    tcuGLMapBufferObject* cuGLMapBufferObject;
    tcuGLUnmapBufferObject* cuGLUnmapBufferObject;
    tcuGraphicsGLRegisterBuffer* cuGraphicsGLRegisterBuffer;
    tcuGraphicsUnregisterResource* cuGraphicsUnregisterResource;
    tcuGraphicsResourceSetMapFlags* cuGraphicsResourceSetMapFlags;
    tcuGraphicsMapResources* cuGraphicsMapResources;
    tcuGraphicsUnmapResources* cuGraphicsUnmapResources;
    tcuGraphicsResourceGetMappedPointer* cuGraphicsResourceGetMappedPointer;
};

// Entry points of the NVDEC library. The map calls are the 64-bit ones.
struct cuvid_api {
    tcuvidGetDecoderCaps* cuvidGetDecoderCaps;
    tcuvidCreateDecoder* cuvidCreateDecoder;
    tcuvidDestroyDecoder* cuvidDestroyDecoder;
    tcuvidDecodePicture* cuvidDecodePicture;
    tcuvidMapVideoFrame64* cuvidMapVideoFrame;
    tcuvidUnmapVideoFrame64* cuvidUnmapVideoFrame;
    tcuvidCtxLockCreate* cuvidCtxLockCreate;
    tcuvidCtxLockDestroy* cuvidCtxLockDestroy;
};
