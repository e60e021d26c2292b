#pragma once
// Symbols of the platform layer are shared by the program and every plug-in it maps.
#define PLATFORM_API __attribute__((visibility("default")))
