// Compiled only for the headers every test file of a folder starts with.
