javascript:document.cookie=1;document.cookie.split(";")
document.cookie =

{x}
document.cookie = a, b = document.cookie