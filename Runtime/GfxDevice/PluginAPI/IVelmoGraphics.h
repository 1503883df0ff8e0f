/* Interfaces the engine offers native render plug-ins. Plain C, no engine
 * header: native plug-ins include this file alone. A plug-in receives the
 * registry table, asks it for an interface by its 128-bit identifier and gets
 * null when the engine has none under it. */
#ifndef VELMO_PLUGIN_API_IVELMOGRAPHICS_H
#define VELMO_PLUGIN_API_IVELMOGRAPHICS_H

#include <stdint.h>

typedef struct VelmoInterfaceGUID
{
    uint64_t high;
    uint64_t low;
} VelmoInterfaceGUID;

typedef struct IVelmoInterface IVelmoInterface;

/* The registry: GetInterface answers null for an identifier never
 * registered; RegisterInterface keeps the first pointer of an identifier. */
typedef struct IVelmoInterfaces
{
    IVelmoInterface* (*GetInterface)(VelmoInterfaceGUID guid);
    void (*RegisterInterface)(VelmoInterfaceGUID guid, IVelmoInterface* ptr);
} IVelmoInterfaces;

/* Renderer numbers: 8 OpenGL ES 2, 11 OpenGL ES 3, 16 Metal, 17 desktop
 * OpenGL core, 4 while no device has announced itself. */
typedef enum VelmoGfxRenderer
{
    kVelmoGfxRendererNone = 4,
    kVelmoGfxRendererOpenGLES20 = 8,
    kVelmoGfxRendererOpenGLES3x = 11,
    kVelmoGfxRendererMetal = 16,
    kVelmoGfxRendererOpenGLCore = 17
} VelmoGfxRenderer;

typedef enum VelmoGfxDeviceEventType
{
    kVelmoGfxDeviceEventInitialize = 0,
    kVelmoGfxDeviceEventShutdown = 1
} VelmoGfxDeviceEventType;

/* Called with (event type, renderer) after the device initialised and
 * before it shuts down. */
typedef void (*IVelmoGraphicsDeviceEventCallback)(int eventType, int renderer);

typedef struct IVelmoGraphics
{
    int (*GetRenderer)(void);
    void (*RegisterDeviceEventCallback)(IVelmoGraphicsDeviceEventCallback callback);
    void (*UnregisterDeviceEventCallback)(IVelmoGraphicsDeviceEventCallback callback);
} IVelmoGraphics;

/* The identifier of IVelmoGraphics; plug-ins are built against these values. */
#define VELMO_GRAPHICS_INTERFACE_GUID_HIGH 0x56454C4D4F474658ULL
#define VELMO_GRAPHICS_INTERFACE_GUID_LOW 0x0000000100000001ULL

#endif
