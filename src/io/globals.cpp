#include "io/globals.h"

char Data_Dir[kDataDirMax] = "/home/ftp";
int GopherPort = 70;
int dochroot = 1;
int RunFromInetd = 0;
int DEBUG = 0;
double maxload = 0.0;
int RunLS = 0;
int RunServer = 1;
CountedString Gdefusername;
uid_t Guid = 0;
gid_t Ggid = 0;
std::string Zehostname;
std::string pname;

char CurrentPeerName[kPeerNameMax] = "";
char CurrentPeerIP[kPeerIPMax] = "";
CountedString CurrentUser;
int IsGplus = 0;
CountedString Gticket;
CountedString ASKfile;
int EXECflag = 0;
CountedString EXECargs;
int NUMmenuds = -1;
