#pragma once

// The programming flows behind the Write, Erase and Reset exports.
bool RunWrite(const char* fileName);
bool RunErase();
bool RunReset();
