#if (1 ? 2 : 3) << 2 == 8 && 0x10 % 3 == 1 || !defined X
#endif
#if 1 / 0
#endif
