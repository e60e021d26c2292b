// Stands for the program that a registered file opens: records its arguments, each ended by a NUL,
// in the file named after its own with ".argv" appended.
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const std::string record = std::string(self, static_cast<std::size_t>(n)) + ".argv";
  const std::string partial = record + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return 1;
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, out);
  // Renamed when complete, so that the test never reads half a record.
  return std::fclose(out) == 0 && std::rename(partial.c_str(), record.c_str()) == 0 ? 0 : 1;
}
