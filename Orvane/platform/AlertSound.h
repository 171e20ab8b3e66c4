#pragma once

// The system's alert sound (a failed action in the panel). Silent where no display exists.
void playAlertSound();
