#pragma once
#include <string>
#include <vector>

#include "platform/Platformapi.h"

// An ordered list of text lines. The plug-in sees the host's log list only through this interface.
class PLATFORM_API TStrings {
public:
  virtual ~TStrings();
  virtual int Add(const std::string& s) = 0;  // returns the new line's index
  virtual void Clear() = 0;
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;  // "" for an index out of range
  virtual void Put(int index, const std::string& s) = 0;
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;

  std::string operator[](int index) const { return Get(index); }
  int IndexOf(const std::string& s) const;  // exact match, -1 when absent
  std::string Text() const;                 // lines joined, each ending in "\n"
};

class PLATFORM_API TStringList : public TStrings {
public:
  int Add(const std::string& s) override;
  void Clear() override;
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;

private:
  std::vector<std::string> FItems;
};
