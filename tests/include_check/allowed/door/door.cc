// The door sees its own folder, the common store and the platform's core.
#include <string>

#include "common/user_file.h"
#include "door/door.h"
#include "platform/console.h"
