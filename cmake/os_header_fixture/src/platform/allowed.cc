// The platform folder may include any OS header.
#include <unistd.h>
