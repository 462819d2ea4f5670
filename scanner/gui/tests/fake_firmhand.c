/* A stand-in for Firmhand in package folders made by the tests: only its version strings matter. */
int main(void) { return 0; }
