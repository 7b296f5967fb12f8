document.cookie = "a=1; expires=Fri, 01 Jan 2100 00:00:00 GMT";
var c = document.cookie;
if (document.cookie == "") x()
