// (filled by the change that builds it)
