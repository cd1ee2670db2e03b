// The setupapi.dll calls of the Win32 backend beyond ApiDeclarations (an interface's location),
// taken from the library that win32_api.cpp loads from the system directory: none of them may
// come through the import table. Each fails as its system call does when it is missing.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

namespace tessarin::win32 {

HDEVINFO SetupDiCreateDeviceInfoList();
BOOL SetupDiOpenDeviceInterfaceA(HDEVINFO set, const char* path, SP_DEVICE_INTERFACE_DATA* data);
// The device an interface belongs to: the detail query without a buffer, which names it.
BOOL SetupDiGetDeviceOfInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVINFO_DATA* device);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, void* buffer, ULONG* length);
CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST node);

}  // namespace tessarin::win32
