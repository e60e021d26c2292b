#pragma once

// The extra function "Fast ISP": rewrites only the changed 4 KB sectors.
bool RunExtFunc(const char* fileName);
