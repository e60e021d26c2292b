#pragma once
#include <cstdint>
#include <string>

// The I2C master as the system sees it. The plug-in calls the virtual operations through the
// object's table, so their order and types are fixed between the program and the plug-ins:
// destructor, IICWrite, IICRead, SetDelay. The plug-in reads no field.

enum TBoardKind : std::uint8_t { bkNone = 0, bkParallel = 1, bkCyUsb = 2 };

class TIICBase {
public:
  TIICBase();
  virtual ~TIICBase();
  // One write transaction: the address byte unchanged, then 0 to 508 data bytes.
  virtual bool IICWrite(std::uint8_t address, std::int32_t length, const std::uint8_t* data);
  // One read transaction of 1 to 510 bytes; the buffer is written only on success.
  virtual bool IICRead(std::uint8_t address, std::int32_t length, std::uint8_t* buffer);
  virtual void SetDelay(std::int32_t value);

  TIICBase(const TIICBase&) = delete;
  TIICBase& operator=(const TIICBase&) = delete;

  bool DriverExists(const std::string& name);
  void CalibrateDelay();
  void WaitUs(std::int64_t us);
  void DelayUnits(std::int32_t n);

  bool FOpened = false;
  bool FReady = false;
  std::uint8_t FBoardType = bkNone;
  std::int32_t FDelay = 3;
  std::int64_t FTicksPerUs = 0;
};

// The current board object; created and freed by the board manager only.
extern TIICBase* CurrentIIC;
