/* A program that exists only to carry version strings. */
int main(void) { return 0; }
