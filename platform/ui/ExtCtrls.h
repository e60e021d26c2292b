#pragma once
#include "platform/ui/Controls.h"

// A plain container; its caption shows in its middle where no child covers it.
class PLATFORM_API TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* owner);
};
