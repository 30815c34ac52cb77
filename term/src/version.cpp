#include "term/version.hpp"
