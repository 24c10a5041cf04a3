/*
 * Defines the abstract sound interface's destructor out of line, nothing more.
 */
#include "app/night/HostSound.h"

HostSound::~HostSound() = default;
