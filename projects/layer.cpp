// The layer's library needs one source until its first module lands.
