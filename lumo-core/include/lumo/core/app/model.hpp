#pragma once
// Wires the application model into this thread's tree layer: lifecycle events, dialog answers and
// image answers from the event queue, and the model's direction and reduced-motion answers for the
// layout pass. The launch sequence calls it once on the UI thread.

namespace lumo::core {

void install_application_model();

}  // namespace lumo::core
