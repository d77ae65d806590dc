/* The baseline of the whole-process hook benchmark: starts and ends. */
int main(void) { return 0; }
