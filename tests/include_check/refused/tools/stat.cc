// A tool asks the system through platform/posix only.
#include <sys/stat.h>
