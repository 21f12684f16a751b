// What becomes of the windows of a fall trial (a recording with an event)
// that meet no event: FALL_TRIAL_REST.  By default they are labelled 0 ("no
// event"), like the windows of recordings without an event, so a class
// build puts a fall trial's standing, walking and lying next to the ADL
// recordings' own classes under one label 0.  "drop" leaves them out;
// "class NAME" (LABELS class only) labels them with NAME's class id.
//
// A recording is a fall trial when its span file gives an event: under
// event labels its first span line, under LABELS class a span line that is
// no activity span and whose class has an id.  A window LABEL_PARTIAL drop
// leaves out stays left out for that reason.
#pragma once

#include <cstdint>

#include "config/build_config.h"

namespace sigprep {

struct TrialRest {
  FallTrialRest kind = FallTrialRest::kNone;
  std::int32_t label = 0;  // kClass: the class id of FALL_TRIAL_REST's NAME
};

// What a window labelled `label` becomes: its label (set to the rest's
// class id), or false when FALL_TRIAL_REST drop leaves it out.
inline bool apply_trial_rest(const TrialRest& rest, bool fall_trial, std::int32_t* label) {
  if (*label != 0 || !fall_trial) return true;
  if (rest.kind == FallTrialRest::kDrop) return false;
  if (rest.kind == FallTrialRest::kClass) *label = rest.label;
  return true;
}

}  // namespace sigprep
