/* cc65's <conio.h> as far as the front uses it, for main.c on the host; the tests provide a
   40x24 screen and a scripted keyboard behind it. */
#ifndef HOST_FRONT_CONIO_H
#define HOST_FRONT_CONIO_H

#ifdef __cplusplus
extern "C" {
#endif

void clrscr(void);
unsigned char kbhit(void);
void gotox(unsigned char x);
void gotoxy(unsigned char x, unsigned char y);
unsigned char wherex(void);
void cputc(char c);
void cputs(const char *s);
char cgetc(void);
unsigned char cursor(unsigned char onoff);
void cclearxy(unsigned char x, unsigned char y, unsigned char length);

#ifdef __cplusplus
}
#endif

#endif
