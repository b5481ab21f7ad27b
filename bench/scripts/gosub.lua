n = 0
function sub()
  n = n + 1
end
for i = 0, 1999999 do
  sub()
end
